#pragma once
// The host's DMX input from sACN: one universe on port 5568 of every
// address, its multicast group joined and unicast taken too, read when the
// socket's message reaches the host window, so that everything happens on
// the host's (and the plug-in's) one thread. What the packets say and
// which source wins is the Receiver's; this adds the socket and the clock.

#include "SacnReceiver.h"
#include "UdpSocket.h"

#include <string>

namespace host {

class SacnInput {
public:
    SacnInput(int universe, HWND window, UINT message);

    // Why the group could not be joined (only unicast arrives then);
    // empty once joined.
    const std::wstring& joinFailure() const noexcept { return joinFailure_; }

    // Reads every datagram waiting; each level of the universe that
    // changes goes to `changed`, channel 1..512.
    void receive(const sacn::Receiver::Changed& changed);
    // Lets go of the sources gone silent; called every few tenths of a second.
    void tick(const sacn::Receiver::Changed& changed);

    sacn::Receiver& receiver() noexcept { return receiver_; }
    const Ipv4Endpoint& endpoint() const noexcept { return local_; }

private:
    void readWaiting(const sacn::Receiver::Changed& changed);

    UdpSocket socket_;
    Ipv4Endpoint local_;
    sacn::Receiver receiver_;
    std::wstring joinFailure_;
    bool busy_ = false;
};

}  // namespace host
