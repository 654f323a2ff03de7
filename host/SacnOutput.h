#pragma once
// The host's DMX output as sACN: one universe, sent to its multicast group
// or to one address, and the universe discovery to its own group (and to
// that address as well). What goes out when is the Sender's; this adds
// the socket and the clock.

#include "SacnSender.h"
#include "UdpSocket.h"

#include <optional>
#include <set>

namespace host {

class SacnOutput {
public:
    SacnOutput(const sacn::Cid& cid, int universe, int priority, const std::optional<Ipv4Endpoint>& unicast);

    // Channel 1..512; whether the universe changed.
    bool set(int channel, std::uint8_t level) { return sender_.set(channel, level); }
    // After changes: the universe goes out now.
    void flush();
    // Keeps the stream alive and the universe listed; called every few
    // tenths of a second.
    void tick();
    // The three packets that end the stream; once, and nothing after them.
    void terminate();

    // Where the data packets go.
    const Ipv4Endpoint& destination() const noexcept { return data_; }
    int sent() const noexcept { return sent_; }
    int discoveries() const noexcept { return discoveries_; }

private:
    void send(sacn::Sent what, const std::vector<std::uint8_t>& packet);
    bool sendTo(const Ipv4Endpoint& to, const std::vector<std::uint8_t>& packet);

    UdpSocket socket_;
    sacn::Sender sender_;
    Ipv4Endpoint data_;
    std::optional<Ipv4Endpoint> unicast_;
    std::set<std::uint32_t> failedTo_;
    bool terminated_ = false;
    int sent_ = 0;
    int discoveries_ = 0;
};

}  // namespace host
