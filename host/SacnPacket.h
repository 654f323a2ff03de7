#pragma once
// sACN, streaming DMX over ACN: the packets a source sends and a receiver
// reads, every number high byte first. A data packet, at its offsets:
//    0  preamble size 0x0010              2  post-amble size 0
//    4  "ASC-E1.17\0\0\0"                16  flags (0x7) and length
//   18  vector 4 (8: synchronization or universe discovery)
//   22  CID, 16 bytes
//   38  flags and length                 40  vector 2
//   44  source name: 64 bytes UTF-8, NUL-padded
//  108  priority 0..200                 109  synchronization address
//  111  sequence number                 112  options
//  113  universe 1..63999
//  115  flags and length                117  vector 2 (set property)
//  118  address and data type 0xA1      119  first property address 0
//  121  address increment 1             123  property value count (1 + slots)
//  125  start code (0: levels)          126  the levels, channel 1 first
// Each flags-and-length field counts the bytes from itself to the end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host::sacn {

inline constexpr std::uint16_t port = 5568;
inline constexpr int lowestUniverse = 1;
inline constexpr int highestUniverse = 63999;
inline constexpr int defaultPriority = 100;
inline constexpr int highestPriority = 200;
inline constexpr std::size_t universeSize = 512;
inline constexpr std::size_t nameSize = 64;
inline constexpr std::size_t dataHeaderSize = 126;
inline constexpr std::size_t largestPacket = 1144;  // a discovery page of 512 universes

using Cid = std::array<std::uint8_t, 16>;

// Each universe's multicast group, 239.255.(u / 256).(u % 256); nothing for
// a universe outside 1..63999.
std::optional<std::uint32_t> groupOf(int universe);
inline constexpr std::uint32_t discoveryGroup = 0xEFFFFAD6;  // 239.255.250.214

// The framing layer's options.
inline constexpr std::uint8_t previewData = 0x80;
inline constexpr std::uint8_t streamTerminated = 0x40;

struct DataHeader {
    Cid cid{};
    std::string sourceName;  // UTF-8; cut to 63 bytes, so a NUL always ends it
    int priority = defaultPriority;
    int universe = lowestUniverse;
    std::uint8_t sequence = 0;
    std::uint8_t options = 0;
};

// A data packet with start code 0 and `count` levels (0..512).
std::vector<std::uint8_t> encodeData(const DataHeader& header, const std::uint8_t* levels, std::size_t count);

// One page of the list of universes a source sends, sorted, up to 512 a page.
std::vector<std::uint8_t> encodeDiscovery(const Cid& cid, const std::string& sourceName, int page, int lastPage,
                                          const std::vector<int>& universes);

// Why a datagram is no valid sACN packet; `none` when it is one.
enum class Invalid {
    none,
    tooShort,
    wrongPreamble,
    wrongId,
    badFlags,
    badLength,
    wrongVector,
    wrongAddressType,
    wrongFirstAddress,
    wrongIncrement,
    badCount,
    badUniverse,
    tooLong,
    count
};
const wchar_t* invalidName(Invalid reason);

enum class Kind { data, synchronization, discovery };

struct Packet {
    Kind kind = Kind::data;
    Cid cid{};
    // The fields of a data packet.
    std::wstring sourceName;
    int priority = 0;
    std::uint8_t sequence = 0;
    std::uint8_t options = 0;
    int universe = 0;
    std::uint8_t startCode = 0;
    const std::uint8_t* levels = nullptr;  // into the datagram
    std::size_t count = 0;                 // 0..512
};

Invalid decode(const std::uint8_t* datagram, std::size_t size, Packet& packet);

// "6937a53c-b0ca-45e2-84bf-b3224195195d"
std::wstring cidText(const Cid& cid);

}  // namespace host::sacn
