// DMX output: one column of the pattern to the host's helper.

#include "KavrelBrisolt.h"

#include "error.h"
#include "late_bound.h"

#include <climits>

namespace KavrelBrisolt {

using platform::runtime::raiseOverflow;

void sendStep(std::int16_t step) {
    LONG value = 0;
    for (int channel = 1; channel <= channelCount; ++channel) {
        switch (state.channelStatus(step, channel)) {
        case cellOff: value = 0; break;
        case cellHalf: value = 128; break;
        case cellFull: value = 255; break;
        default: break;  // never stored; the previous value goes out again
        }
        platform::callMethod(platform::getObjectProperty(state.pluginHelper.Get(), L"MyStream").Get(),
                              L"UserInteraction");
        // In 64 bits, so that the sum itself cannot overflow before the test.
        const std::int64_t dmxChannel = std::int64_t{state.startAddress} + (channel - 1);
        if (dmxChannel < LONG_MIN || dmxChannel > LONG_MAX) raiseOverflow();
        platform::callMethod(platform::getObjectProperty(state.pluginHelper.Get(), L"MyStream").Get(), L"SetChannel",
                              {platform::variantI4(static_cast<LONG>(dmxChannel)), platform::variantI4Ref(&value),
                               platform::variantBool(true)});
    }
}

}  // namespace KavrelBrisolt
