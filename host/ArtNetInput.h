#pragma once
// The host's DMX input from Art-Net: ArtDmx datagrams for one universe on
// one UDP port, read when the socket's message reaches the host window,
// so everything happens on the host's (and the plug-in's) one thread.
// What is not a valid ArtDmx for the universe is counted and dropped.

#include "ArtDmx.h"
#include "UdpSocket.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace host {

class ArtNetInput {
public:
    ArtNetInput(const Ipv4Endpoint& local, int portAddress, HWND window, UINT message);

    // Datagrams from here (the host's own output) are left alone: fed
    // back into a plug-in in receive mode, they would redraw its pattern.
    void ignoreSource(const Ipv4Endpoint& source) { ignored_ = source; }

    // Reads every datagram waiting. Each level that differs from the last
    // one received for its channel (any level, for a channel never
    // received) goes to `changed`, channel 1..512.
    void receive(const std::function<void(int channel, int level)>& changed);

    const Ipv4Endpoint& endpoint() const noexcept { return local_; }
    int frames() const noexcept { return frames_; }
    int dropped() const noexcept;
    // "3 invalid Art-Net packets (1 short, 2 wrong universe)"
    std::wstring droppedText() const;

private:
    UdpSocket socket_;
    Ipv4Endpoint local_;
    int portAddress_;
    std::optional<Ipv4Endpoint> ignored_;
    std::array<int, artnet::universeSize + 1> last_;
    std::array<int, static_cast<std::size_t>(artnet::Drop::count)> drops_{};
    int frames_ = 0;
    bool receiving_ = false;
};

}  // namespace host
