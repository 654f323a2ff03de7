#include "SacnSender.h"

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
    return true;
}

namespace {
bool due(const std::optional<std::uint64_t>& last, std::uint64_t now, std::uint64_t interval) {
    return !last || now - *last >= interval;
}
}  // namespace

void Sender::data(std::uint64_t now, const Send& send) {
    send(Sent::data, encodeData(header_, levels_.data(), levels_.size()));
    ++header_.sequence;
    lastData_ = now;
}

void Sender::discover(std::uint64_t now, const Send& send) {
    if (!due(lastDiscovery_, now, discoveryMilliseconds)) return;
    send(Sent::discovery, encodeDiscovery(header_.cid, header_.sourceName, 0, 0, {header_.universe}));
    lastDiscovery_ = now;
}

void Sender::flush(std::uint64_t now, const Send& send) {
    data(now, send);
    discover(now, send);
}

void Sender::tick(std::uint64_t now, const Send& send) {
    if (due(lastData_, now, keepAliveMilliseconds)) data(now, send);
    discover(now, send);
}

void Sender::terminate(const Send& send) {
    header_.options |= streamTerminated;
    for (int i = 0; i < terminationPackets; ++i) data(lastData_.value_or(0), send);
    header_.options &= static_cast<std::uint8_t>(~streamTerminated);
}

}  // namespace host::sacn
