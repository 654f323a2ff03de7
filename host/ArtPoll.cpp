#include "ArtPoll.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace host::artnet {

namespace {

// The fields of ArtPollReply, by offset.
enum Field : std::size_t {
    ipAddress = 10,   // 4, most significant first
    port = 14,        // low byte first
    versionInfo = 16, // high byte first
    netSwitch = 18,
    subSwitch = 19,
    oem = 20,         // high byte first
    status1 = 23,
    estaManufacturer = 24,  // low byte first
    shortName = 26,   // 18
    longName = 44,    // 64
    nodeReport = 108, // 64
    numberOfPorts = 172,  // high byte first
    portTypes = 174,  // 4 each from here
    goodInput = 178,
    goodOutputA = 182,
    swIn = 186,
    swOut = 190,
    style = 200,
    bindIp = 207,
    bindIndex = 211,
    status2 = 212,
    goodOutputB = 213,
};

constexpr std::uint8_t targetedMode = 0x20;  // a flag of ArtPoll

constexpr std::uint16_t oemUnknown = 0x00FF;
constexpr std::uint8_t portAddressByFrontPanel = 0x10;  // Status1: set on our command line, not by ArtAddress
constexpr std::uint8_t fifteenBitPortAddress = 0x08;    // Status2
constexpr std::uint8_t styleNode = 0x00;
constexpr std::uint8_t outputPort = 0x80, inputPort = 0x40;  // PortTypes, protocol DMX512
constexpr std::uint8_t dataFlows = 0x80;                     // GoodInput, GoodOutputA
constexpr std::uint8_t noRdm = 0x80;                         // GoodOutputB
constexpr std::uint16_t powerOk = 0x0001;                    // node report code

void text(std::vector<std::uint8_t>& packet, std::size_t at, std::size_t field, const std::string& value) {
    // Always terminated: the field's last byte stays 0.
    const std::size_t count = std::min(value.size(), field - 1);
    std::memcpy(packet.data() + at, value.data(), count);
}

}  // namespace

Drop decodePoll(const std::uint8_t* datagram, std::size_t size, Poll& poll) {
    std::uint16_t opCode = 0;
    if (const Drop header = readHeader(datagram, size, opCode); header != Drop::none) return header;
    if (opCode != opPoll) return Drop::wrongOpCode;
    if (size < pollSize) return Drop::tooShort;
    if ((datagram[10] << 8 | datagram[11]) < protocolVersion) return Drop::oldVersion;
    poll.flags = datagram[12];
    // Without the range, a poll that asks for targeted mode asks everyone.
    poll.targeted = (poll.flags & targetedMode) != 0 && size >= 18;
    if (poll.targeted) {
        poll.top = datagram[14] << 8 | datagram[15];
        poll.bottom = datagram[16] << 8 | datagram[17];
    }
    return Drop::none;
}

bool asksFor(const Poll& poll, int portAddress) {
    return !poll.targeted || (poll.bottom <= portAddress && portAddress <= poll.top);
}

bool ignorable(std::uint16_t opCode) {
    static constexpr std::uint16_t known[] = {
        0x2100,                                  // ArtPollReply of other nodes
        0x2300, 0x2400, 0x2700, 0x2800,          // ArtDiagData, ArtCommand, ArtDataRequest, ArtDataReply
        0x5100, 0x5200,                          // ArtNzs, ArtSync
        0x6000, 0x7000,                          // ArtAddress, ArtInput: no remote programming here
        0x8000, 0x8100, 0x8200, 0x8300, 0x8400,  // ArtTod..., ArtRdm, ArtRdmSub: no RDM
        0x9000, 0x9100, 0x9200, 0x9300,          // ArtMedia...
        0x9700, 0x9800, 0x9900, 0x9A00, 0x9B00,  // ArtTimeCode, ArtTimeSync, ArtTrigger, ArtDirectory(Reply)
        0xA010, 0xA020, 0xA040,                  // ArtVideo...
        0xF000, 0xF100, 0xF200, 0xF300,          // ArtMacMaster/Slave, ArtFirmwareMaster/Reply
        0xF400, 0xF500, 0xF600,                  // ArtFileTnMaster, ArtFileFnMaster, ArtFileFnReply
        0xF800, 0xF900,                          // ArtIpProg, ArtIpProgReply
    };
    return std::find(std::begin(known), std::end(known), opCode) != std::end(known);
}

std::vector<std::uint8_t> encodePollReply(const NodeDescription& node) {
    std::vector<std::uint8_t> packet(pollReplySize);
    std::memcpy(packet.data(), "Art-Net", 8);
    packet[8] = opPollReply & 0xFF;
    packet[9] = opPollReply >> 8;
    for (int i = 0; i < 4; ++i) {
        const auto octet = static_cast<std::uint8_t>(node.address >> (24 - 8 * i));
        packet[ipAddress + i] = octet;
        packet[bindIp + i] = octet;  // we are the root device
    }
    packet[port] = node.port & 0xFF;
    packet[port + 1] = node.port >> 8;
    packet[versionInfo + 1] = 1;
    packet[netSwitch] = static_cast<std::uint8_t>(node.portAddress >> 8 & 0x7F);
    packet[subSwitch] = static_cast<std::uint8_t>(node.portAddress >> 4 & 0x0F);
    packet[oem] = oemUnknown >> 8;
    packet[oem + 1] = oemUnknown & 0xFF;
    packet[status1] = portAddressByFrontPanel;
    packet[estaManufacturer] = 0;  // none: not a product
    text(packet, shortName, 18, node.shortName);
    text(packet, longName, 64, node.longName);
    char report[64];
    std::snprintf(report, sizeof report, "#%04X [%04d] %s", powerOk, node.replies % 10000, node.report.c_str());
    text(packet, nodeReport, 64, report);

    int ports = 0;
    // Art-Net 4 reads the low nibble, the universe; the high one carries
    // the sub-net as Art-Net II had it, and some controllers still go by
    // the whole byte.
    const auto universe = static_cast<std::uint8_t>(node.portAddress & 0xFF);
    // A port's entry: its type, whether data flows (at GoodOutputA for an
    // output, GoodInput for an input), no RDM, and its universe (at SwOut
    // or SwIn).
    const auto port = [&](std::uint8_t type, int good, bool flows, int switchAt) {
        packet[portTypes + ports] = type;
        packet[good + ports] = flows ? dataFlows : 0;
        packet[goodOutputB + ports] = noRdm;
        packet[switchAt + ports] = universe;
        ++ports;
    };
    if (node.receives) port(outputPort, goodOutputA, node.receiving, swOut);
    if (node.sends) port(inputPort, goodInput, node.sending, swIn);
    packet[numberOfPorts + 1] = static_cast<std::uint8_t>(ports);
    packet[style] = styleNode;
    packet[bindIndex] = 1;
    packet[status2] = fifteenBitPortAddress;
    return packet;
}

}  // namespace host::artnet
