#pragma once
// One sACN universe as this host sends it: the whole universe it holds
// (512 levels) in every data packet, one sequence number per universe
// counting on modulo 256. What is due and when, with no clock of its own:
// the caller says the time (milliseconds of any steady clock), so that
// tests set it.
//   - a data packet at the start, after each change (flush), and to keep
//     the stream alive once no packet went out for a second;
//   - the list of universes it sends (universe discovery) at the start
//     and every 10 seconds;
//   - at the end, three packets with the Stream_Terminated option and the
//     last levels, so receivers let go of it at once.

#include "SacnPacket.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host::sacn {

inline constexpr std::uint64_t keepAliveMilliseconds = 1000;
inline constexpr std::uint64_t discoveryMilliseconds = 10000;
inline constexpr int terminationPackets = 3;

enum class Sent { data, discovery };

class Sender {
public:
    using Send = std::function<void(Sent what, const std::vector<std::uint8_t>& packet)>;

    Sender(const Cid& cid, std::string sourceName, int universe, int priority);

    // Channel 1..512; whether the level changed.
    bool set(int channel, std::uint8_t level);
    // The levels as they stand go out now.
    void flush(std::uint64_t now, const Send& send);
    // Whatever is due at `now`.
    void tick(std::uint64_t now, const Send& send);
    void terminate(const Send& send);

private:
    void data(std::uint64_t now, const Send& send);
    void discover(std::uint64_t now, const Send& send);

    DataHeader header_;
    std::array<std::uint8_t, universeSize> levels_{};
    std::optional<std::uint64_t> lastData_;
    std::optional<std::uint64_t> lastDiscovery_;
};

}  // namespace host::sacn
