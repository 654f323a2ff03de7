#include "Ipv4.h"

namespace host {

namespace {
// A decimal number without sign, spaces or leading zeros, at most `limit`.
std::optional<std::uint32_t> decimal(std::wstring_view text, std::uint32_t limit) {
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == L'0')) return std::nullopt;
    std::uint32_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - L'0');
    }
    if (value > limit) return std::nullopt;
    return value;
}
}  // namespace

std::optional<std::uint32_t> parseIpv4(std::wstring_view text) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        const size_t dot = part < 3 ? text.find(L'.') : text.size();
        if (dot == std::wstring_view::npos) return std::nullopt;
        const auto octet = decimal(text.substr(0, dot), 255);
        if (!octet) return std::nullopt;
        address = address << 8 | *octet;
        text.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    return address;
}

std::optional<std::uint16_t> parsePort(std::wstring_view text) {
    const auto port = decimal(text, 65535);
    if (!port || *port == 0) return std::nullopt;
    return static_cast<std::uint16_t>(*port);
}

std::wstring ipv4Text(std::uint32_t address) {
    return std::to_wstring(address >> 24) + L"." + std::to_wstring(address >> 16 & 255) + L"." +
           std::to_wstring(address >> 8 & 255) + L"." + std::to_wstring(address & 255);
}

std::wstring Ipv4Endpoint::text() const { return ipv4Text(address) + L":" + std::to_wstring(port); }

}  // namespace host
