#pragma once
// The host's DMX input from Art-Net: ArtDmx datagrams for one universe on
// one UDP port, read when the socket's message reaches the host window,
// so everything happens on the host's (and the plug-in's) one thread.
// The port is shared with other Art-Net programs on the computer. Each
// ArtPoll is answered with an ArtPollReply to the poller; other Art-Net
// packets a node may ignore are left alone. What is not Art-Net, or not
// valid, is counted and dropped.

#include "ArtDmx.h"
#include "ArtPoll.h"
#include "Tally.h"
#include "UdpSocket.h"

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace host {

class ArtNetInput {
public:
    ArtNetInput(const Ipv4Endpoint& local, int portAddress, HWND window, UINT message);

    // Datagrams from here (the host's own output) are left alone: fed
    // back into a plug-in in receive mode, they would redraw its pattern.
    void ignoreSource(const Ipv4Endpoint& source) { ignored_ = source; }

    // What the replies to polls say; the input fills in the address, the
    // port, the count of replies and whether frames arrive.
    void describeWith(std::function<artnet::NodeDescription()> describe) { describe_ = std::move(describe); }
    std::function<void(const Ipv4Endpoint& poller)> onFirstPoll;

    // Reads every datagram waiting. Each level that differs from the last
    // one received for its channel (any level, for a channel never
    // received) goes to `changed`, channel 1..512.
    void receive(const std::function<void(int channel, int level)>& changed);

    const Ipv4Endpoint& endpoint() const noexcept { return local_; }
    int frames() const noexcept { return frames_; }
    int pollsAnswered() const noexcept { return replies_; }
    int ignoredPackets() const noexcept { return ignoredPackets_; }
    int dropped() const { return drops_.total(); }
    // "3 invalid Art-Net packets (1 short, 2 wrong universe)"
    std::wstring droppedText() const;

private:
    void answer(const Ipv4Endpoint& poller);

    UdpSocket socket_;
    Ipv4Endpoint local_;
    int portAddress_;
    std::optional<Ipv4Endpoint> ignored_;
    std::function<artnet::NodeDescription()> describe_;
    std::set<std::uint32_t> pollers_;
    std::array<int, artnet::universeSize + 1> last_;
    Tally<artnet::Drop> drops_{&artnet::dropName};
    int frames_ = 0;
    unsigned long long lastFrameTick_ = 0;
    int replies_ = 0;
    int ignoredPackets_ = 0;
    bool receiving_ = false;
};

}  // namespace host
