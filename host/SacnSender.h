#pragma once
// One sACN universe as this host sends it: the whole universe it holds
// (512 levels) in every data packet, one sequence number per universe
// counting on modulo 256. What is due and when, with no clock of its own:
// the caller says the time (milliseconds of any steady clock), so that
// tests set it.
//   - every new state of the levels (the first one at the start, and each
//     change) three times, 25 ms apart; then the unchanged levels again
//     850 ms after the last packet, and so on, so that a receiver that
//     lost a packet has the new levels within 50 ms and the stream stays
//     alive, every 800..1000 ms, even when the caller comes 150 ms late;
//   - never two data packets less than 25 ms apart (at most 40 a second,
//     below the 44 a DMX512 line carries): a change that comes sooner
//     waits, and only the last of several such changes goes out;
//   - the list of universes it sends (universe discovery) at the start
//     and every 10 seconds;
//   - at the end, three packets with the Stream_Terminated option and the
//     last levels, so receivers let go of it at once; nothing after them.

#include "SacnPacket.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace host::sacn {

// Each new state goes out this often, 25 ms apart...
inline constexpr int copiesOfEachState = 3;
inline constexpr std::uint64_t repeatMilliseconds = 25;
// ...and then stays alive: a late caller still lands within 800..1000 ms.
inline constexpr std::uint64_t keepAliveMilliseconds = 850;
inline constexpr std::uint64_t discoveryMilliseconds = 10000;
inline constexpr int terminationPackets = 3;

enum class Sent { data, discovery };

class Sender {
public:
    using Send = std::function<void(Sent what, const std::vector<std::uint8_t>& packet)>;
    static constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();

    Sender(const Cid& cid, std::string sourceName, int universe, int priority);

    // Channel 1..512; whether the level changed. A change makes the
    // levels a new state, which goes out at the next tick that may send.
    bool set(int channel, std::uint8_t level);
    // Whatever is due at `now`: at most one data packet, and the discovery.
    void tick(std::uint64_t now, const Send& send);
    // When the next tick has something to send (`never` once ended).
    std::uint64_t due() const noexcept;
    void terminate(const Send& send);

private:
    std::uint64_t dataDue() const noexcept;
    std::uint64_t discoveryDue() const noexcept;
    void data(std::uint64_t now, const Send& send);

    DataHeader header_;
    std::array<std::uint8_t, universeSize> levels_{};
    int copiesOwed_ = copiesOfEachState;  // the levels at the start are a state too
    std::optional<std::uint64_t> lastData_;
    std::optional<std::uint64_t> lastDiscovery_;
    bool ended_ = false;
};

}  // namespace host::sacn
