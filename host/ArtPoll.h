#pragma once
// ArtPoll, with which a controller looks for nodes, and ArtPollReply, with
// which a node describes itself (Art-Net 4); and the other packets a node
// like ours, without RDM, remote programming or timecode, leaves alone.
//   ArtPoll   0  "Art-Net\0"      8  OpCode 0x2000, low byte first
//            10  ProtVer 14, high byte first
//            12  Flags            13  DiagPriority
//            14  TargetPortAddressTop, 16 ...Bottom (high byte first; optional)
// ArtPollReply: 239 bytes, laid out in ArtPoll.cpp.

#include "ArtDmx.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host::artnet {

inline constexpr std::uint16_t opPoll = 0x2000;
inline constexpr std::uint16_t opPollReply = 0x2100;
inline constexpr std::size_t pollSize = 14;
inline constexpr std::size_t pollReplySize = 239;

struct Poll {
    std::uint8_t flags = 0;
    bool targeted = false;  // only nodes with a port address in bottom..top answer
    int top = 0;
    int bottom = 0;
};

// `none` for an ArtPoll of protocol 14 or later.
Drop decodePoll(const std::uint8_t* datagram, std::size_t size, Poll& poll);
bool asksFor(const Poll& poll, int portAddress);

// A packet of Art-Net 4 that a node may receive and leave alone.
bool ignorable(std::uint16_t opCode);

// What a reply says about the node.
struct NodeDescription {
    std::uint32_t address = 0;        // where the node takes unicast
    std::uint16_t port = defaultPort;
    int portAddress = 0;              // of all its ports
    std::string shortName;            // ASCII, at most 17 characters
    std::string longName;             // at most 63
    std::string report;               // the node report's text after "#0001 [count] "
    int replies = 0;                  // replies sent before this one
    // An output port in Art-Net's sense: ArtDmx of the universe is taken in.
    bool receives = false;
    bool receiving = false;           // ... and arrives now
    // An input port: the node's own DMX goes out as ArtDmx.
    bool sends = false;
    bool sending = false;
};

std::vector<std::uint8_t> encodePollReply(const NodeDescription& node);

}  // namespace host::artnet
