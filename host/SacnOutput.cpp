#include "SacnOutput.h"

#include "ConsoleOutput.h"
#include "window_errors.h"

#include <chrono>

namespace host {

namespace {

constexpr char sourceName[] = "Brisolt stand-in host";

// Milliseconds of the performance counter: the tick count of Windows
// moves in steps of 15.6 ms.
std::uint64_t milliseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

SacnOutput::SacnOutput(const sacn::Cid& cid, int universe, int priority, const std::optional<Ipv4Endpoint>& unicast)
    : socket_(Ipv4Endpoint{0, 0}),
      data_(unicast.value_or(Ipv4Endpoint{sacn::groupOf(universe).value_or(0), sacn::port})),
      unicast_(unicast),
      sender_(cid, sourceName, universe, priority),
      wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    if (!wake_) platform::raiseLastError();
    // Other programs on this computer, a console or OLA, hear the groups too.
    socket_.loopMulticast();
    // A broadcast address the user names must work; none is ever chosen here.
    socket_.allowBroadcast();
    thread_ = std::thread([this] { run(); });
}

SacnOutput::~SacnOutput() { stop(); }

bool SacnOutput::set(int channel, std::uint8_t level) {
    if (channel < 1 || channel > static_cast<int>(staged_.size())) return false;
    std::uint8_t& kept = staged_[static_cast<std::size_t>(channel - 1)];
    if (kept == level) return false;
    kept = level;
    return true;
}

void SacnOutput::flush() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = 0; i < staged_.size(); ++i) sender_.set(static_cast<int>(i + 1), staged_[i]);
    }
    SetEvent(wake_.get());
}

void SacnOutput::terminate() {
    stop();
    const std::lock_guard<std::mutex> lock(mutex_);
    sender_.terminate([this](sacn::Sent what, const auto& packet) { send(what, packet); });
}

int SacnOutput::sent() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

int SacnOutput::discoveries() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return discoveries_;
}

// Sends what is due and sleeps until the next packet is, or a change or
// the end wakes it.
void SacnOutput::run() noexcept {
    try {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            const std::uint64_t now = milliseconds();
            sender_.tick(now, [this](sacn::Sent what, const auto& packet) { send(what, packet); });
            const std::uint64_t due = sender_.due();
            const DWORD wait = due == sacn::Sender::never ? INFINITE : static_cast<DWORD>(due > now ? due - now : 0);
            lock.unlock();
            WaitForSingleObject(wake_.get(), wait);
            lock.lock();
        }
    } catch (...) {
        try {
            printError(L"sACN output stopped: unexpected failure");
        } catch (...) {
            // Not even the report could be made.
        }
    }
}

void SacnOutput::stop() noexcept {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    SetEvent(wake_.get());
    thread_.join();
}

void SacnOutput::send(sacn::Sent what, const std::vector<std::uint8_t>& packet) {
    if (what == sacn::Sent::data) {
        if (sendTo(data_, packet)) ++sent_;
        return;
    }
    if (sendTo(Ipv4Endpoint{sacn::discoveryGroup, sacn::port}, packet)) ++discoveries_;
    if (unicast_ && sendTo(*unicast_, packet)) ++discoveries_;
}

bool SacnOutput::sendTo(const Ipv4Endpoint& to, const std::vector<std::uint8_t>& packet) {
    try {
        socket_.sendTo(to, packet.data(), static_cast<int>(packet.size()));
        return true;
    } catch (const platform::Error& error) {
        // Once for each address: the stream goes on about every second.
        if (failedTo_.insert(to.address).second) printError(L"sACN output failed: " + describe(error));
        return false;
    }
}

}  // namespace host
