#pragma once
// The running light's shared state and its DMX output. One instance per
// loaded library; every value starts fresh when the library loads. All of
// it is touched on the one thread that owns the main window.

#include "channel_rows.h"

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <cstdint>

namespace KavrelBrisolt {

// Cell-state codes.
inline constexpr std::int32_t cellOff = 0;
inline constexpr std::int32_t cellHalf = 1;
inline constexpr std::int32_t cellFull = 2;

inline constexpr int stepCount = 60;
inline constexpr int channelCount = 4;

// The pattern, indexed (step 1..60, channel 1..4); any other index raises
// "Subscript out of range" before anything is read or written.
class ChannelStatusTable {
public:
    std::int32_t& operator()(int step, int channel);
    void clear() noexcept;

private:
    std::int32_t cells_[stepCount][channelCount]{};
};

// The last level received per channel row 1..4, kept in 16 bits.
class LastValueTable {
public:
    std::int16_t& operator()(int row);

private:
    std::int16_t values_[channelCount]{};
};

// The module's state, in one place: what the window, the engine and the
// plug-in class share. Its one instance is `state`.
struct ModuleState {
    ChannelStatusTable channelStatus;
    Microsoft::WRL::ComPtr<IDispatch> pluginHelper;
    std::int32_t startAddress = 0;
    bool receiveMode = false;
    std::int16_t currentStep = 0;
    std::int16_t previousStep = 0;
    LastValueTable lastValue;

    // For tests, whose cases share one loaded library (nothing of the
    // product calls it): every value back as the library starts it, the
    // helper let go of.
    void reset() noexcept;
};

extern ModuleState state;

// Sends column `step` to the DMX channels startAddress..startAddress+3:
// for each row, MyStream.UserInteraction, then MyStream.SetChannel(channel,
// value by reference, True), every member looked up by name as it is called.
void sendStep(std::int16_t step);

// A level the host reported for DMX channel `channel`: when it is one of
// our four, the rows are taken from `rows` and, when the level's band (off
// below 25, half to 127, full from 128) differs from the last level
// received for that row, the row is repainted in the new band. The level is
// then kept in 16 bits: one outside that range raises "Overflow" after the
// repaint and is not kept.
void receiveChannel(std::int16_t channel, std::int32_t value, ChannelRowsSource rows);

// Asks the user for the start address until the answer is a number no
// greater than 252, then keeps it rounded down. A number below the 32-bit
// range raises "Overflow" and keeps the old address.
void readStartAddress();

// At process exit the host's objects may already be gone: forget the
// helper without calling it.
void abandonHostReferences() noexcept;

}  // namespace KavrelBrisolt
