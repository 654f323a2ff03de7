#pragma once
// sACN packets as a source or a desk sends them, written from the layout
// (each number high byte first), for tests that feed the host's receiver.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace testing_support::sacn {

using Bytes = std::vector<std::uint8_t>;

inline Bytes cidOf(std::uint8_t first) {
    Bytes cid(16);
    for (int i = 0; i < 16; ++i) cid[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first + i);
    return cid;
}

inline void put16(Bytes& packet, std::size_t at, unsigned value) {
    packet[at] = static_cast<std::uint8_t>(value >> 8);
    packet[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

struct Data {
    std::uint8_t source = 0x10;  // the CID's first byte
    int priority = 100;
    std::uint8_t sequence = 0;
    std::uint8_t options = 0;
    int universe = 7;
    Bytes levels = {};
    std::uint8_t startCode = 0;
};

// A data packet as a source sends it.
inline Bytes dataPacket(const Data& data) {
    Bytes packet(126 + data.levels.size());
    const std::size_t size = packet.size();
    put16(packet, 0, 0x0010);
    const char id[] = "ASC-E1.17";
    std::copy(id, id + 9, packet.begin() + 4);
    put16(packet, 16, 0x7000 | static_cast<unsigned>(size - 16));
    packet[21] = 0x04;
    const Bytes cid = cidOf(data.source);
    std::copy(cid.begin(), cid.end(), packet.begin() + 22);
    put16(packet, 38, 0x7000 | static_cast<unsigned>(size - 38));
    packet[43] = 0x02;
    const char name[] = "Desk";
    std::copy(name, name + 4, packet.begin() + 44);
    packet[108] = static_cast<std::uint8_t>(data.priority);
    packet[111] = data.sequence;
    packet[112] = data.options;
    put16(packet, 113, static_cast<unsigned>(data.universe));
    put16(packet, 115, 0x7000 | static_cast<unsigned>(size - 115));
    packet[117] = 0x02;
    packet[118] = 0xA1;
    put16(packet, 121, 1);
    put16(packet, 123, static_cast<unsigned>(data.levels.size() + 1));
    packet[125] = data.startCode;
    std::copy(data.levels.begin(), data.levels.end(), packet.begin() + 126);
    return packet;
}

// The first `size` bytes, the root and framing layers' lengths made to fit.
inline Bytes cut(Bytes packet, std::size_t size) {
    packet.resize(size);
    put16(packet, 16, 0x7000 | static_cast<unsigned>(size - 16));
    put16(packet, 38, 0x7000 | static_cast<unsigned>(size - 38));
    return packet;
}

inline Bytes patched(Bytes packet, std::size_t at, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), packet.begin() + static_cast<std::ptrdiff_t>(at));
    return packet;
}

// Synchronization (framing vector 1) and universe discovery (2, listing
// no universe at 120 bytes) under root vector 8, their fields after the
// framing vector all 0.
inline Bytes extendedPacket(std::uint32_t framingVector, std::size_t size) {
    Bytes packet = cut(dataPacket({}), size);
    std::fill(packet.begin() + 44, packet.end(), 0);
    packet[21] = 0x08;
    packet[43] = static_cast<std::uint8_t>(framingVector);
    if (framingVector == 2) {
        put16(packet, 112, 0x7000 | static_cast<unsigned>(size - 112));
        packet[117] = 0x01;
    }
    return packet;
}

}  // namespace testing_support::sacn
