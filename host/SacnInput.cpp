#include "SacnInput.h"

#include "ConsoleOutput.h"

namespace host {

namespace {
// A plug-in that runs a modal loop while it takes a level would bring us
// back here, from the socket's message or the timer; the outer call goes on.
class Busy {
public:
    explicit Busy(bool& flag) : flag_(flag), entered_(!flag) { flag_ = true; }
    ~Busy() {
        if (entered_) flag_ = false;
    }
    bool entered() const noexcept { return entered_; }

private:
    bool& flag_;
    bool entered_;
};
}  // namespace

SacnInput::SacnInput(int universe, HWND window, UINT message)
    : socket_(Ipv4Endpoint{0, sacn::port}, UdpSocket::Sharing::shared),
      local_(socket_.local()),
      group_(sacn::groupOf(universe).value_or(0)),
      receiver_(universe) {
    try {
        socket_.joinGroup(group_);
    } catch (const platform::Error& error) {
        joinFailure_ = describe(error);
    }
    socket_.notify(window, message);
}

void SacnInput::receive(const sacn::Receiver::Changed& changed) {
    const Busy busy(busy_);
    if (!busy.entered()) return;
    std::uint8_t datagram[sacn::largestPacket + 1];
    for (;;) {
        Ipv4Endpoint from;
        const int size = socket_.receiveFrom(datagram, sizeof datagram, from);
        if (size < 0) return;
        // A datagram larger than the buffer is reported as one byte more: oversized.
        receiver_.take(datagram, static_cast<std::size_t>(size), GetTickCount64(), changed);
    }
}

void SacnInput::tick(const sacn::Receiver::Changed& changed) {
    const Busy busy(busy_);
    if (busy.entered()) receiver_.expire(GetTickCount64(), changed);
}

}  // namespace host
