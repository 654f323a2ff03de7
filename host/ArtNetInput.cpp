#include "ArtNetInput.h"

#include "ConsoleOutput.h"
#include "ReentryGuard.h"

namespace host {

namespace {
// A frame this recent means data is flowing, as a reply tells it.
constexpr unsigned long long receivingMilliseconds = 4000;
}  // namespace

ArtNetInput::ArtNetInput(const Ipv4Endpoint& local, int portAddress, HWND window, UINT message)
    : socket_(local, UdpSocket::Sharing::shared), local_(socket_.local()), portAddress_(portAddress) {
    last_.fill(-1);
    socket_.allowBroadcast();  // for the replies to pollers on this computer, below
    socket_.notify(window, message);
}

void ArtNetInput::receive(const std::function<void(int channel, int level)>& changed) {
    const ReentryGuard guard(receiving_);
    if (!guard.entered()) return;

    std::uint8_t datagram[2048];
    for (;;) {
        Ipv4Endpoint from;
        const int size = socket_.receiveFrom(datagram, sizeof datagram, from);
        if (size < 0) return;
        if (ignored_ && from.port == ignored_->port &&
            (from.address == ignored_->address || from.address >> 24 == 127))
            continue;
        std::uint16_t opCode = 0;
        artnet::Drop reason = size > static_cast<int>(sizeof datagram)
                                  ? artnet::Drop::tooLong
                                  : artnet::readHeader(datagram, static_cast<std::size_t>(size), opCode);
        artnet::DmxFrame frame;
        if (reason == artnet::Drop::none) {
            if (opCode == artnet::opPoll) {
                artnet::Poll poll;
                reason = artnet::decodePoll(datagram, static_cast<std::size_t>(size), poll);
                if (reason == artnet::Drop::none) {
                    if (artnet::asksFor(poll, portAddress_))
                        answer(from);
                    else
                        ++ignoredPackets_;
                    continue;
                }
            } else if (opCode != artnet::opDmx && artnet::ignorable(opCode)) {
                ++ignoredPackets_;
                continue;
            } else {
                reason = artnet::decodeDmx(datagram, static_cast<std::size_t>(size), portAddress_, frame);
            }
        }
        if (reason != artnet::Drop::none) {
            drops_.add(reason);
            continue;
        }
        ++frames_;
        lastFrameTick_ = GetTickCount64();
        for (std::size_t i = 0; i < frame.length; ++i) {
            const int channel = static_cast<int>(i + 1), level = frame.levels[i];
            if (last_[static_cast<std::size_t>(channel)] == level) continue;
            last_[static_cast<std::size_t>(channel)] = level;
            changed(channel, level);
        }
    }
}

// Art-Net 4: the reply goes to the poller alone, on the Art-Net port. A
// poll from our own loopback address comes from a controller on this
// computer whose socket is on the wildcard address (it sends from
// 127.0.0.1 whatever address it calls its own); sent there, the reply
// would come back to our socket, the more particular one. Loopback's
// broadcast address reaches the controller's socket and not ours.
void ArtNetInput::answer(const Ipv4Endpoint& poller) {
    constexpr std::uint32_t loopbackBroadcast = 0x7FFFFFFF;
    const bool fromUs = poller.address == local_.address && poller.address >> 24 == 127;
    const Ipv4Endpoint to{fromUs ? loopbackBroadcast : poller.address, artnet::defaultPort};
    try {
        artnet::NodeDescription node = describe_ ? describe_() : artnet::NodeDescription{};
        // On the wildcard address, the one the poller reaches us at.
        node.address = local_.address != 0 ? local_.address : localAddressToward(poller);
        node.port = local_.port;
        node.portAddress = portAddress_;
        node.replies = replies_;
        node.receives = true;
        node.receiving = frames_ > 0 && GetTickCount64() - lastFrameTick_ < receivingMilliseconds;
        const auto packet = artnet::encodePollReply(node);
        socket_.sendTo(to, packet.data(), static_cast<int>(packet.size()));
        ++replies_;
        if (pollers_.insert(poller.address).second && onFirstPoll) onFirstPoll(poller);
    } catch (const platform::Error& error) {
        // Once for each poller: it polls every few seconds.
        if (pollers_.insert(poller.address).second) printError(L"answering a poll failed: " + describe(error));
    }
}

std::wstring ArtNetInput::droppedText() const {
    return drops_.text(L"invalid Art-Net packet", L"invalid Art-Net packets");
}

}  // namespace host
