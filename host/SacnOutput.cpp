#include "SacnOutput.h"

#include "ConsoleOutput.h"

namespace host {

namespace {
constexpr char sourceName[] = "Brisolt stand-in host";
}  // namespace

SacnOutput::SacnOutput(const sacn::Cid& cid, int universe, int priority, const std::optional<Ipv4Endpoint>& unicast)
    : socket_(Ipv4Endpoint{0, 0}),
      sender_(cid, sourceName, universe, priority),
      data_(unicast.value_or(Ipv4Endpoint{sacn::groupOf(universe).value_or(0), sacn::port})),
      unicast_(unicast) {
    // Other programs on this computer, a console or OLA, hear the groups too.
    socket_.loopMulticast();
    // A broadcast address the user names must work; none is ever chosen here.
    socket_.allowBroadcast();
}

void SacnOutput::flush() {
    if (!terminated_) sender_.flush(GetTickCount64(), [this](sacn::Sent what, const auto& packet) { send(what, packet); });
}

void SacnOutput::tick() {
    if (!terminated_) sender_.tick(GetTickCount64(), [this](sacn::Sent what, const auto& packet) { send(what, packet); });
}

void SacnOutput::terminate() {
    if (terminated_) return;
    sender_.terminate([this](sacn::Sent what, const auto& packet) { send(what, packet); });
    terminated_ = true;
}

void SacnOutput::send(sacn::Sent what, const std::vector<std::uint8_t>& packet) {
    if (what == sacn::Sent::data) {
        if (sendTo(data_, packet)) ++sent_;
        return;
    }
    if (sendTo(Ipv4Endpoint{sacn::discoveryGroup, sacn::port}, packet)) ++discoveries_;
    if (unicast_ && sendTo(*unicast_, packet)) ++discoveries_;
}

bool SacnOutput::sendTo(const Ipv4Endpoint& to, const std::vector<std::uint8_t>& packet) {
    try {
        socket_.sendTo(to, packet.data(), static_cast<int>(packet.size()));
        return true;
    } catch (const platform::Error& error) {
        // Once for each address: the stream goes on every second.
        if (failedTo_.insert(to.address).second) printError(L"sACN output failed: " + describe(error));
        return false;
    }
}

}  // namespace host
