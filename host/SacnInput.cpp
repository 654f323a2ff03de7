#include "SacnInput.h"

#include "ConsoleOutput.h"
#include "ReentryGuard.h"

namespace host {

SacnInput::SacnInput(int universe, HWND window, UINT message)
    : socket_(Ipv4Endpoint{0, sacn::port}, UdpSocket::Sharing::shared),
      local_(socket_.local()),
      receiver_(universe) {
    try {
        socket_.joinGroup(sacn::groupOf(universe).value_or(0));
    } catch (const platform::Error& error) {
        joinFailure_ = describe(error);
    }
    socket_.notify(window, message);
}

void SacnInput::receive(const sacn::Receiver::Changed& changed) {
    const ReentryGuard guard(busy_);
    if (guard.entered()) readWaiting(changed);
}

void SacnInput::tick(const sacn::Receiver::Changed& changed) {
    const ReentryGuard guard(busy_);
    if (!guard.entered()) return;
    receiver_.expire(GetTickCount64(), changed);
    // The socket's message that came while the plug-in took a level above
    // was refused, and no other comes until the socket is read.
    readWaiting(changed);
}

void SacnInput::readWaiting(const sacn::Receiver::Changed& changed) {
    std::uint8_t datagram[sacn::largestPacket + 1];
    for (;;) {
        Ipv4Endpoint from;
        const int size = socket_.receiveFrom(datagram, sizeof datagram, from);
        if (size < 0) return;
        // A datagram larger than the buffer is reported as one byte more: oversized.
        receiver_.take(datagram, static_cast<std::size_t>(size), GetTickCount64(), changed);
    }
}

}  // namespace host
