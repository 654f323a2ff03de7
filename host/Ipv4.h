#pragma once
// IPv4 addresses and ports as the user writes them: dotted quads only (no
// names: the host looks nothing up), ports 1..65535.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct Ipv4Endpoint {
    std::uint32_t address = 0;  // host byte order
    std::uint16_t port = 0;

    static constexpr std::uint32_t loopback = 0x7F000001;
    std::wstring text() const;  // "127.0.0.1:6454"
};

// "a.b.c.d", each part 0..255 in decimal without sign or leading zeros.
std::optional<std::uint32_t> parseIpv4(std::wstring_view text);
std::optional<std::uint16_t> parsePort(std::wstring_view text);
std::wstring ipv4Text(std::uint32_t address);

}  // namespace host
