#include "ArtNetInput.h"

#include <numeric>

namespace host {

ArtNetInput::ArtNetInput(const Ipv4Endpoint& local, int portAddress, HWND window, UINT message)
    : socket_(local), local_(socket_.local()), portAddress_(portAddress) {
    last_.fill(-1);
    socket_.notify(window, message);
}

void ArtNetInput::receive(const std::function<void(int channel, int level)>& changed) {
    // A plug-in that runs a modal loop while it takes a level would bring
    // us back here; the outer call reads on.
    if (receiving_) return;
    receiving_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{receiving_};

    std::uint8_t datagram[2048];
    for (;;) {
        Ipv4Endpoint from;
        const int size = socket_.receiveFrom(datagram, sizeof datagram, from);
        if (size < 0) return;
        if (ignored_ && from.port == ignored_->port &&
            (from.address == ignored_->address || from.address >> 24 == 127))
            continue;
        artnet::DmxFrame frame;
        const artnet::Drop reason =
            size > static_cast<int>(sizeof datagram)
                ? artnet::Drop::tooLong
                : artnet::decodeDmx(datagram, static_cast<std::size_t>(size), portAddress_, frame);
        if (reason != artnet::Drop::none) {
            ++drops_[static_cast<std::size_t>(reason)];
            continue;
        }
        ++frames_;
        for (std::size_t i = 0; i < frame.length; ++i) {
            const int channel = static_cast<int>(i + 1), level = frame.levels[i];
            if (last_[static_cast<std::size_t>(channel)] == level) continue;
            last_[static_cast<std::size_t>(channel)] = level;
            changed(channel, level);
        }
    }
}

int ArtNetInput::dropped() const noexcept { return std::accumulate(drops_.begin(), drops_.end(), 0); }

std::wstring ArtNetInput::droppedText() const {
    const int total = dropped();
    std::wstring text = std::to_wstring(total) + (total == 1 ? L" invalid Art-Net packet" : L" invalid Art-Net packets");
    std::wstring reasons;
    for (std::size_t i = 1; i < drops_.size(); ++i) {
        if (drops_[i] == 0) continue;
        if (!reasons.empty()) reasons += L", ";
        reasons += std::to_wstring(drops_[i]) + L" " + artnet::dropName(static_cast<artnet::Drop>(i));
    }
    if (!reasons.empty()) text += L" (" + reasons + L")";
    return text;
}

}  // namespace host
