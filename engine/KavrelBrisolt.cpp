#include "KavrelBrisolt.h"

#include "error.h"
#include "late_bound.h"

namespace KavrelBrisolt {

using platform::runtime_error::raise_overflow;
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

void sendStep(std::int16_t step) {
    LONG value = 0;
    for (int channel = 1; channel <= channelCount; ++channel) {
        switch (channelStatus(step, channel)) {
        case cellOff: value = 0; break;
        case cellHalf: value = 128; break;
        case cellFull: value = 255; break;
        default: break;  // never stored; the previous value goes out again
        }
        platform::call_method(platform::get_object_property(pluginHelper.Get(), L"MyStream").Get(),
                              L"UserInteraction");
        LONG dmxChannel = 0;
        if (__builtin_add_overflow(startAddress, channel - 1, &dmxChannel)) raise_overflow();
        platform::call_method(platform::get_object_property(pluginHelper.Get(), L"MyStream").Get(), L"SetChannel",
                              {platform::variant_i4(dmxChannel), platform::variant_i4_ref(&value),
                               platform::variant_bool(true)});
    }
}

void abandonHostReferences() noexcept { pluginHelper.Detach(); }

}  // namespace KavrelBrisolt
