#pragma once
// The host's DMX output as sACN: one universe, sent to its multicast group
// or to one address, and the universe discovery to its own group (and to
// that address as well). What goes out when is the Sender's; this adds
// the socket, the clock and a thread of its own that sends each packet
// when it is due: the host's thread runs the plug-in (its creation, its
// dialogs, its painting), and a stream that waited for it could fall
// silent for longer than a receiver allows.

#include "SacnSender.h"
#include "UdpSocket.h"
#include "owners.h"

#include <array>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace host {

class SacnOutput {
public:
    // The stream starts at once: receivers learn of us before the first change.
    SacnOutput(const sacn::Cid& cid, int universe, int priority, const std::optional<Ipv4Endpoint>& unicast);
    // Stops the stream's thread (without the packets that end the stream).
    ~SacnOutput();
    SacnOutput(const SacnOutput&) = delete;
    SacnOutput& operator=(const SacnOutput&) = delete;

    // Channel 1..512; whether the universe changed. Held back until the
    // flush, so that no packet carries half of a step.
    bool set(int channel, std::uint8_t level);
    // After changes: the universe goes out now (or 25 ms after the packet
    // before), and twice more.
    void flush();
    // The three packets that end the stream; once, and nothing after them.
    void terminate();

    // Where the data packets go.
    const Ipv4Endpoint& destination() const noexcept { return data_; }
    int sent() const;
    int discoveries() const;

private:
    void run() noexcept;
    void stop() noexcept;
    void send(sacn::Sent what, const std::vector<std::uint8_t>& packet);
    bool sendTo(const Ipv4Endpoint& to, const std::vector<std::uint8_t>& packet);

    UdpSocket socket_;
    Ipv4Endpoint data_;
    std::optional<Ipv4Endpoint> unicast_;
    std::array<std::uint8_t, sacn::universeSize> staged_{};  // the host's thread's alone

    // What the two threads share.
    mutable std::mutex mutex_;
    sacn::Sender sender_;
    std::set<std::uint32_t> failedTo_;
    bool stopping_ = false;
    int sent_ = 0;
    int discoveries_ = 0;

    platform::unique_handle wake_;  // a change or the end came
    std::thread thread_;
};

}  // namespace host
