#pragma once
// The host's DMX output as Art-Net: one universe kept as a frame and sent
// as ArtDmx to one node, when asked (on a change, and once a second so a
// node that came late or lost a packet catches up).

#include "UdpSocket.h"

#include <array>
#include <cstdint>

namespace host {

class ArtNetOutput {
public:
    ArtNetOutput(const Ipv4Endpoint& node, int portAddress);

    // Channel 1..512; whether the frame changed.
    bool set(int channel, std::uint8_t level);
    // The frame as it stands, with the next sequence number. Up to the
    // highest channel ever set, rounded up to an even count (2 at least):
    // nodes keep what lies beyond. A failure is reported once and counted.
    void send();

    const Ipv4Endpoint& node() const noexcept { return node_; }
    Ipv4Endpoint local() const { return socket_.local(); }
    int sent() const noexcept { return sent_; }
    int failed() const noexcept { return failed_; }

private:
    UdpSocket socket_;
    Ipv4Endpoint node_;
    int portAddress_;
    std::array<std::uint8_t, 512> levels_{};
    std::size_t highest_ = 0;
    std::uint8_t sequence_ = 0;
    int sent_ = 0;
    int failed_ = 0;
};

}  // namespace host
