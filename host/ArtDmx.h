#pragma once
// ArtDmx, the Art-Net packet that carries one universe of DMX levels:
// building one and reading one, with the reason a datagram is not one.
//   0  "Art-Net\0"          8  OpCode 0x5000, low byte first
//  10  ProtVer 14, high byte first
//  12  Sequence (1..255; 0: not sequenced)   13  Physical
//  14  SubUni (sub-net, universe)            15  Net
//  16  Length, high byte first, even, 2..512
//  18  the levels, channel 1 first

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host::artnet {

inline constexpr std::uint16_t defaultPort = 6454;
inline constexpr int highestPortAddress = 32767;  // 15 bits: net, sub-net, universe
inline constexpr std::size_t headerSize = 18;
inline constexpr std::size_t universeSize = 512;
inline constexpr std::uint16_t protocolVersion = 14;

// `count` levels (even, 2..512) as one ArtDmx packet.
std::vector<std::uint8_t> encodeDmx(std::uint8_t sequence, int portAddress, const std::uint8_t* levels,
                                    std::size_t count);

// Why a datagram is not an ArtDmx for us; `none` when it is.
enum class Drop {
    none,
    tooShort,
    wrongId,
    wrongOpCode,
    oldVersion,
    badLength,
    oddLength,
    beyondDatagram,
    wrongUniverse,
    tooLong,  // more than any ArtDmx holds
    count
};
const wchar_t* dropName(Drop reason);

struct DmxFrame {
    std::uint8_t sequence = 0;
    const std::uint8_t* levels = nullptr;  // into the datagram
    std::size_t length = 0;
};

Drop decodeDmx(const std::uint8_t* datagram, std::size_t size, int portAddress, DmxFrame& frame);

inline constexpr std::uint16_t opDmx = 0x5000;

// The id and OpCode every Art-Net packet starts with: `none` and the
// OpCode, or why the datagram is no Art-Net packet at all.
Drop readHeader(const std::uint8_t* datagram, std::size_t size, std::uint16_t& opCode);

}  // namespace host::artnet
