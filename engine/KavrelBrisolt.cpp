#include "KavrelBrisolt.h"

#include "dialogs.h"
#include "error.h"
#include "late_bound.h"

#include <climits>
#include <cmath>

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
        // In 64 bits, so that the sum itself cannot overflow before the test.
        const std::int64_t dmxChannel = std::int64_t{startAddress} + (channel - 1);
        if (dmxChannel < LONG_MIN || dmxChannel > LONG_MAX) raise_overflow();
        platform::call_method(platform::get_object_property(pluginHelper.Get(), L"MyStream").Get(), L"SetChannel",
                              {platform::variant_i4(static_cast<LONG>(dmxChannel)), platform::variant_i4_ref(&value),
                               platform::variant_bool(true)});
    }
}

namespace {
enum class Band { off, half, full };
Band bandOf(std::int32_t level) { return level >= 128 ? Band::full : level >= 25 ? Band::half : Band::off; }
}  // namespace

void receiveChannel(std::int16_t channel, std::int32_t value, ChannelRowsSource rows) {
    // In 64 bits, so that no start address makes the test itself overflow.
    const std::int64_t first = startAddress;
    if (channel < first || channel >= first + channelCount) return;
    const int row = static_cast<int>(channel - first + 1);
    ChannelRows& window = rows();
    const Band before = bandOf(lastValue(row));
    switch (bandOf(value)) {
    case Band::full:
        if (before != Band::full) window.enlightChannel(static_cast<std::int16_t>(row), cellFull);
        break;
    case Band::half:
        // Off first: a half cell paints only its lower half.
        if (before != Band::half) {
            window.enlightChannel(static_cast<std::int16_t>(row), cellOff);
            window.enlightChannel(static_cast<std::int16_t>(row), cellHalf);
        }
        break;
    case Band::off:
        if (before != Band::off) window.enlightChannel(static_cast<std::int16_t>(row), cellOff);
        break;
    }
    if (value < SHRT_MIN || value > SHRT_MAX) raise_overflow();
    lastValue(row) = static_cast<std::int16_t>(value);
}

void readStartAddress() {
    constexpr wchar_t title[] = L"Brisolt4";
    for (;;) {
        const std::wstring text = platform::inputBox(L"Start Address:", L"Demo Plugin Configuration", L"");
        const std::optional<double> value = platform::numberFromText(text);
        if (!value) {
            platform::messageBox(L"Please enter an integer for start address!", title);
            continue;
        }
        // Greater than, not at least: 252 itself is taken.
        if (*value > 252) {
            platform::messageBox(L"Please insert a value lower than 252", title);
            continue;
        }
        const double whole = std::floor(*value);
        if (!(whole >= INT_MIN)) raise_overflow();
        startAddress = static_cast<std::int32_t>(whole);
        return;
    }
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
