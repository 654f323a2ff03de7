#include "ArtNetOutput.h"

#include "ArtDmx.h"
#include "ConsoleOutput.h"

#include <algorithm>

namespace host {

ArtNetOutput::ArtNetOutput(const Ipv4Endpoint& node, int portAddress)
    : socket_(Ipv4Endpoint{0, 0}), node_(node), portAddress_(portAddress) {
    // A broadcast address the user names must work; none is ever chosen here.
    socket_.allowBroadcast();
}

bool ArtNetOutput::set(int channel, std::uint8_t level) {
    if (channel < 1 || channel > static_cast<int>(levels_.size())) return false;
    highest_ = std::max(highest_, static_cast<std::size_t>(channel));
    std::uint8_t& kept = levels_[static_cast<std::size_t>(channel - 1)];
    if (kept == level) return false;
    kept = level;
    return true;
}

void ArtNetOutput::send() {
    const std::size_t count = std::max<std::size_t>(2, (highest_ + 1) / 2 * 2);
    // 0 would tell the node not to watch the order; we count 1..255.
    sequence_ = static_cast<std::uint8_t>(sequence_ % 255 + 1);
    const auto packet = artnet::encodeDmx(sequence_, portAddress_, levels_.data(), count);
    try {
        socket_.sendTo(node_, packet.data(), static_cast<int>(packet.size()));
        ++sent_;
    } catch (const platform::Error& error) {
        if (failed_++ == 0) printError(L"Art-Net output failed: " + describe(error));
    }
}

}  // namespace host
