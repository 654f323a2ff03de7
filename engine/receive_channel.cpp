// DMX input: the levels the host reports for our channels, mirrored in the rows.

#include "KavrelBrisolt.h"

#include "error.h"

#include <climits>

namespace KavrelBrisolt {

using platform::runtime::raiseOverflow;

namespace {
enum class Band { off, half, full };
Band bandOf(std::int32_t level) { return level >= 128 ? Band::full : level >= 25 ? Band::half : Band::off; }
}  // namespace

void receiveChannel(std::int16_t channel, std::int32_t value, ChannelRowsSource rows) {
    // In 64 bits, so that no start address makes the test itself overflow.
    const std::int64_t first = state.startAddress;
    if (channel < first || channel >= first + channelCount) return;
    const int row = static_cast<int>(channel - first + 1);
    ChannelRows& window = rows();
    const Band before = bandOf(state.lastValue(row));
    switch (bandOf(value)) {
    case Band::full:
        if (before != Band::full) window.enlightRow(static_cast<std::int16_t>(row), cellFull);
        break;
    case Band::half:
        // Off first: a half cell paints only its lower half.
        if (before != Band::half) {
            window.enlightRow(static_cast<std::int16_t>(row), cellOff);
            window.enlightRow(static_cast<std::int16_t>(row), cellHalf);
        }
        break;
    case Band::off:
        if (before != Band::off) window.enlightRow(static_cast<std::int16_t>(row), cellOff);
        break;
    }
    if (value < SHRT_MIN || value > SHRT_MAX) raiseOverflow();
    state.lastValue(row) = static_cast<std::int16_t>(value);
}

}  // namespace KavrelBrisolt
