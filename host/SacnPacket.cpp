#include "SacnPacket.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace host::sacn {

namespace {

constexpr std::uint8_t id[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
constexpr std::uint32_t rootData = 0x00000004, rootExtended = 0x00000008;
constexpr std::uint32_t framingData = 0x00000002;
constexpr std::uint32_t framingSynchronization = 0x00000001, framingDiscovery = 0x00000002;
constexpr std::uint32_t discoveryList = 0x00000001;
constexpr std::uint8_t setProperty = 0x02;
constexpr std::uint8_t addressAndDataType = 0xA1;

// Where each layer starts.
constexpr std::size_t rootLayer = 16, framingLayer = 38, dmpLayer = 115, discoveryLayer = 112;
constexpr std::size_t synchronizationSize = 49, discoveryHeaderSize = 120;

void put16(std::vector<std::uint8_t>& packet, std::size_t at, unsigned value) {
    packet[at] = static_cast<std::uint8_t>(value >> 8);
    packet[at + 1] = static_cast<std::uint8_t>(value);
}

void put32(std::vector<std::uint8_t>& packet, std::size_t at, std::uint32_t value) {
    put16(packet, at, value >> 16);
    put16(packet, at + 2, value & 0xFFFF);
}

unsigned get16(const std::uint8_t* at) { return static_cast<unsigned>(at[0] << 8 | at[1]); }
std::uint32_t get32(const std::uint8_t* at) { return static_cast<std::uint32_t>(get16(at)) << 16 | get16(at + 2); }

// Flags 0x7 and the layer's length, from `at` to the end of the packet.
void putLayer(std::vector<std::uint8_t>& packet, std::size_t at) {
    put16(packet, at, 0x7000 | static_cast<unsigned>(packet.size() - at));
}

Invalid checkLayer(const std::uint8_t* datagram, std::size_t size, std::size_t at) {
    if ((datagram[at] & 0xF0) != 0x70) return Invalid::badFlags;
    if ((get16(datagram + at) & 0x0FFF) != size - at) return Invalid::badLength;
    return Invalid::none;
}

// The root layer and the framing layer's start, as every packet has them.
std::vector<std::uint8_t> rootAndFraming(std::size_t size, std::uint32_t rootVector, std::uint32_t framingVector,
                                         const Cid& cid, const std::string& sourceName) {
    std::vector<std::uint8_t> packet(size);
    put16(packet, 0, 0x0010);
    std::memcpy(packet.data() + 4, id, sizeof id);
    putLayer(packet, rootLayer);
    put32(packet, 18, rootVector);
    std::copy(cid.begin(), cid.end(), packet.begin() + 22);
    putLayer(packet, framingLayer);
    put32(packet, 40, framingVector);
    std::memcpy(packet.data() + 44, sourceName.data(), std::min(sourceName.size(), nameSize - 1));
    return packet;
}

// The name as sent, up to its NUL, with what cannot be shown replaced.
std::wstring readName(const std::uint8_t* field) {
    const auto* end = std::find(field, field + nameSize, 0);
    const int size = static_cast<int>(end - field);
    std::wstring name(static_cast<std::size_t>(size), L'\0');
    name.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(field), size,
                                                             name.data(), size)));
    for (wchar_t& c : name)
        if (c < 0x20 || c == 0x7F) c = L'?';
    return name;
}

Invalid decodeData(const std::uint8_t* datagram, std::size_t size, Packet& packet) {
    if (size < dataHeaderSize) return Invalid::tooShort;
    if (size > dataHeaderSize + universeSize) return Invalid::tooLong;
    if (get32(datagram + 40) != framingData) return Invalid::wrongVector;
    if (const Invalid layer = checkLayer(datagram, size, dmpLayer); layer != Invalid::none) return layer;
    if (datagram[117] != setProperty) return Invalid::wrongVector;
    if (datagram[118] != addressAndDataType) return Invalid::wrongAddressType;
    if (get16(datagram + 119) != 0) return Invalid::wrongFirstAddress;
    if (get16(datagram + 121) != 1) return Invalid::wrongIncrement;
    if (get16(datagram + 123) != size - 125) return Invalid::badCount;
    const int universe = static_cast<int>(get16(datagram + 113));
    if (universe < lowestUniverse || universe > highestUniverse) return Invalid::badUniverse;
    packet.kind = Kind::data;
    packet.sourceName = readName(datagram + 44);
    packet.priority = datagram[108];
    packet.sequence = datagram[111];
    packet.options = datagram[112];
    packet.universe = universe;
    packet.startCode = datagram[125];
    packet.levels = datagram + dataHeaderSize;
    packet.count = size - dataHeaderSize;
    return Invalid::none;
}

// Synchronization and universe discovery are named, not read: this host
// neither waits for a synchronization nor lists other sources.
Invalid decodeExtended(const std::uint8_t* datagram, std::size_t size, Packet& packet) {
    switch (get32(datagram + 40)) {
    case framingSynchronization:
        if (size < synchronizationSize) return Invalid::tooShort;
        packet.kind = Kind::synchronization;
        return Invalid::none;
    case framingDiscovery:
        if (size < discoveryHeaderSize) return Invalid::tooShort;
        if (const Invalid layer = checkLayer(datagram, size, discoveryLayer); layer != Invalid::none) return layer;
        if (get32(datagram + 114) != discoveryList) return Invalid::wrongVector;
        packet.kind = Kind::discovery;
        return Invalid::none;
    default: return Invalid::wrongVector;
    }
}

}  // namespace

std::optional<std::uint32_t> groupOf(int universe) {
    if (universe < lowestUniverse || universe > highestUniverse) return std::nullopt;
    return 0xEFFF0000u | static_cast<std::uint32_t>(universe);
}

std::vector<std::uint8_t> encodeData(const DataHeader& header, const std::uint8_t* levels, std::size_t count) {
    count = std::min(count, universeSize);
    std::vector<std::uint8_t> packet =
        rootAndFraming(dataHeaderSize + count, rootData, framingData, header.cid, header.sourceName);
    packet[108] = static_cast<std::uint8_t>(std::clamp(header.priority, 0, highestPriority));
    packet[111] = header.sequence;
    packet[112] = header.options;
    put16(packet, 113, static_cast<unsigned>(header.universe));
    putLayer(packet, dmpLayer);
    packet[117] = setProperty;
    packet[118] = addressAndDataType;
    put16(packet, 121, 1);
    put16(packet, 123, static_cast<unsigned>(count + 1));
    if (count != 0) std::memcpy(packet.data() + dataHeaderSize, levels, count);
    return packet;
}

std::vector<std::uint8_t> encodeDiscovery(const Cid& cid, const std::string& sourceName, int page, int lastPage,
                                          const std::vector<int>& universes) {
    const std::size_t count = std::min<std::size_t>(universes.size(), universeSize);
    std::vector<std::uint8_t> packet =
        rootAndFraming(discoveryHeaderSize + 2 * count, rootExtended, framingDiscovery, cid, sourceName);
    putLayer(packet, discoveryLayer);
    put32(packet, 114, discoveryList);
    packet[118] = static_cast<std::uint8_t>(page);
    packet[119] = static_cast<std::uint8_t>(lastPage);
    std::vector<int> sorted(universes.begin(), universes.begin() + static_cast<std::ptrdiff_t>(count));
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < count; ++i) put16(packet, discoveryHeaderSize + 2 * i, static_cast<unsigned>(sorted[i]));
    return packet;
}

const wchar_t* invalidName(Invalid reason) {
    switch (reason) {
    case Invalid::none: return L"valid";
    case Invalid::tooShort: return L"short";
    case Invalid::wrongPreamble: return L"wrong preamble";
    case Invalid::wrongId: return L"wrong id";
    case Invalid::badFlags: return L"bad flags";
    case Invalid::badLength: return L"bad length";
    case Invalid::wrongVector: return L"wrong vector";
    case Invalid::wrongAddressType: return L"wrong address type";
    case Invalid::wrongFirstAddress: return L"wrong first address";
    case Invalid::wrongIncrement: return L"wrong increment";
    case Invalid::badCount: return L"bad count";
    case Invalid::badUniverse: return L"bad universe";
    case Invalid::tooLong: return L"oversized";
    case Invalid::count: break;
    }
    return L"?";
}

Invalid decode(const std::uint8_t* datagram, std::size_t size, Packet& packet) {
    if (size > largestPacket) return Invalid::tooLong;
    if (size < framingLayer + 6) return Invalid::tooShort;
    if (get16(datagram) != 0x0010 || get16(datagram + 2) != 0) return Invalid::wrongPreamble;
    if (std::memcmp(datagram + 4, id, sizeof id) != 0) return Invalid::wrongId;
    for (const std::size_t layer : {rootLayer, framingLayer})
        if (const Invalid reason = checkLayer(datagram, size, layer); reason != Invalid::none) return reason;
    std::copy(datagram + 22, datagram + 38, packet.cid.begin());
    switch (get32(datagram + 18)) {
    case rootData: return decodeData(datagram, size, packet);
    case rootExtended: return decodeExtended(datagram, size, packet);
    default: return Invalid::wrongVector;
    }
}

std::wstring cidText(const Cid& cid) {
    wchar_t text[40];
    std::swprintf(text, 40, L"%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", cid[0], cid[1],
                  cid[2], cid[3], cid[4], cid[5], cid[6], cid[7], cid[8], cid[9], cid[10], cid[11], cid[12], cid[13],
                  cid[14], cid[15]);
    return text;
}

}  // namespace host::sacn
