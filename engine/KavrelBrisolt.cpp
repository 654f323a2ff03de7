// The module's state as the library starts it, and its tables' indexing.

#include "KavrelBrisolt.h"

#include "error.h"

namespace KavrelBrisolt {

using platform::runtime::raiseSubscriptOutOfRange;

ModuleState state;

// Steps and channels count from 1, so (1, 1) is cells_[0][0]; an index outside either range is
// raised before the array is touched.
std::int32_t& ChannelStatusTable::operator()(int step, int channel) {
    if (step < 1 || step > stepCount || channel < 1 || channel > channelCount) raiseSubscriptOutOfRange();
    return cells_[step - 1][channel - 1];
}

void ChannelStatusTable::clear() noexcept {
    for (auto& column : cells_)
        for (auto& cell : column) cell = cellOff;
}

std::int16_t& LastValueTable::operator()(int row) {
    if (row < 1 || row > channelCount) raiseSubscriptOutOfRange();
    return values_[row - 1];
}

// Detach gives up the pointer without calling Release on it, whereas reset() does release it.
void abandonHostReferences() noexcept { state.pluginHelper.Detach(); }

void ModuleState::reset() noexcept {
    channelStatus.clear();
    pluginHelper.Reset();
    startAddress = 0;
    receiveMode = false;
    currentStep = 0;
    previousStep = 0;
    // The loop stays within the range lastValue checks, so nothing is raised inside this noexcept
    // function.
    for (int row = 1; row <= channelCount; ++row) lastValue(row) = 0;
}

}  // namespace KavrelBrisolt
