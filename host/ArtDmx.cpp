#include "ArtDmx.h"

#include <cstring>

namespace host::artnet {

namespace {
constexpr char id[8] = {'A', 'r', 't', '-', 'N', 'e', 't', '\0'};
}  // namespace

Drop readHeader(const std::uint8_t* datagram, std::size_t size, std::uint16_t& opCode) {
    if (size < sizeof id + 2) return Drop::tooShort;
    if (std::memcmp(datagram, id, sizeof id) != 0) return Drop::wrongId;
    opCode = static_cast<std::uint16_t>(datagram[8] | datagram[9] << 8);
    return Drop::none;
}

std::vector<std::uint8_t> encodeDmx(std::uint8_t sequence, int portAddress, const std::uint8_t* levels,
                                    std::size_t count) {
    std::vector<std::uint8_t> packet(headerSize + count);
    std::memcpy(packet.data(), id, sizeof id);
    packet[8] = opDmx & 0xFF;
    packet[9] = opDmx >> 8;
    packet[10] = protocolVersion >> 8;
    packet[11] = protocolVersion & 0xFF;
    packet[12] = sequence;
    packet[13] = 0;  // physical input port: we have one
    packet[14] = static_cast<std::uint8_t>(portAddress & 0xFF);
    packet[15] = static_cast<std::uint8_t>(portAddress >> 8 & 0x7F);
    packet[16] = static_cast<std::uint8_t>(count >> 8);
    packet[17] = static_cast<std::uint8_t>(count & 0xFF);
    if (count != 0) std::memcpy(packet.data() + headerSize, levels, count);
    return packet;
}

const wchar_t* dropName(Drop reason) {
    switch (reason) {
    case Drop::none: return L"valid";
    case Drop::tooShort: return L"short";
    case Drop::wrongId: return L"wrong id";
    case Drop::wrongOpCode: return L"wrong opcode";
    case Drop::oldVersion: return L"old version";
    case Drop::badLength: return L"bad length";
    case Drop::oddLength: return L"odd length";
    case Drop::beyondDatagram: return L"length beyond datagram";
    case Drop::wrongUniverse: return L"wrong universe";
    case Drop::tooLong: return L"oversized";
    case Drop::count: break;
    }
    return L"?";
}

Drop decodeDmx(const std::uint8_t* datagram, std::size_t size, int portAddress, DmxFrame& frame) {
    if (size < headerSize) return Drop::tooShort;
    if (std::memcmp(datagram, id, sizeof id) != 0) return Drop::wrongId;
    if ((datagram[8] | datagram[9] << 8) != opDmx) return Drop::wrongOpCode;
    if ((datagram[10] << 8 | datagram[11]) < protocolVersion) return Drop::oldVersion;
    const std::size_t length = static_cast<std::size_t>(datagram[16] << 8 | datagram[17]);
    if (length < 2 || length > universeSize) return Drop::badLength;
    if (length % 2 != 0) return Drop::oddLength;
    if (headerSize + length > size) return Drop::beyondDatagram;
    // Net has 7 bits: a set top bit names no universe of ours.
    if ((datagram[14] | datagram[15] << 8) != portAddress) return Drop::wrongUniverse;
    frame.sequence = datagram[12];
    frame.levels = datagram + headerSize;
    frame.length = length;
    return Drop::none;
}

}  // namespace host::artnet
