// The module's state as the library starts it, and its tables' indexing.

#include "KavrelBrisolt.h"

#include "error.h"

namespace KavrelBrisolt {

using platform::runtime_error::raise_subscript_out_of_range;

ChannelStatusTable channelStatus;
Microsoft::WRL::ComPtr<IDispatch> pluginHelper;
std::int32_t startAddress = 0;
bool receiveMode = false;
std::int16_t currentStep = 0;
std::int16_t previousStep = 0;
LastValueTable lastValue;

std::int32_t& ChannelStatusTable::operator()(int step, int channel) {
    if (step < 1 || step > stepCount || channel < 1 || channel > channelCount) raise_subscript_out_of_range();
    return cells_[step - 1][channel - 1];
}

void ChannelStatusTable::clear() noexcept {
    for (auto& column : cells_)
        for (auto& cell : column) cell = cellOff;
}

std::int16_t& LastValueTable::operator()(int row) {
    if (row < 1 || row > channelCount) raise_subscript_out_of_range();
    return values_[row - 1];
}

void abandonHostReferences() noexcept { pluginHelper.Detach(); }

void resetModuleState() noexcept {
    channelStatus.clear();
    pluginHelper.Reset();
    startAddress = 0;
    receiveMode = false;
    currentStep = 0;
    previousStep = 0;
    for (int row = 1; row <= channelCount; ++row) lastValue(row) = 0;
}

}  // namespace KavrelBrisolt
