#include "SacnSender.h"

#include <algorithm>
#include <utility>

namespace host::sacn {

Sender::Sender(const Cid& cid, std::string sourceName, int universe, int priority) {
    header_.cid = cid;
    header_.sourceName = std::move(sourceName);
    header_.universe = universe;
    header_.priority = priority;
}

bool Sender::set(int channel, std::uint8_t level) {
    if (channel < 1 || channel > static_cast<int>(levels_.size())) return false;
    std::uint8_t& kept = levels_[static_cast<std::size_t>(channel - 1)];
    if (kept == level) return false;
    kept = level;
    copiesOwed_ = copiesOfEachState;
    return true;
}

// Counted from the packet as it went out, so a late tick delays only the
// packet it sends and never shortens the gap after it.
std::uint64_t Sender::dataDue() const noexcept {
    if (!lastData_) return 0;
    return *lastData_ + (copiesOwed_ > 0 ? repeatMilliseconds : keepAliveMilliseconds);
}

std::uint64_t Sender::discoveryDue() const noexcept {
    return lastDiscovery_ ? *lastDiscovery_ + discoveryMilliseconds : 0;
}

std::uint64_t Sender::due() const noexcept { return ended_ ? never : std::min(dataDue(), discoveryDue()); }

void Sender::data(std::uint64_t now, const Send& send) {
    send(Sent::data, encodeData(header_, levels_.data(), levels_.size()));
    ++header_.sequence;
    lastData_ = now;
}

void Sender::tick(std::uint64_t now, const Send& send) {
    if (ended_) return;
    if (dataDue() <= now) {
        data(now, send);
        if (copiesOwed_ > 0) --copiesOwed_;
    }
    if (discoveryDue() <= now) {
        send(Sent::discovery, encodeDiscovery(header_.cid, header_.sourceName, 0, 0, {header_.universe}));
        lastDiscovery_ = now;
    }
}

void Sender::terminate(const Send& send) {
    if (ended_) return;
    ended_ = true;
    header_.options |= streamTerminated;
    for (int i = 0; i < terminationPackets; ++i) data(lastData_.value_or(0), send);
}

}  // namespace host::sacn
