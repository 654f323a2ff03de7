#pragma once
// What every measurement of the benchmark shares: the clock, the host's
// message-loop pass, medians over interleaved rounds, and calls by name
// written out the cheapest correct way (the floor's own calls).

#include <windows.h>
#include <oaidl.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

// Seconds on the performance counter.
double now();

// One pass of a host's message loop: everything queued, WM_PAINT last,
// until the queue is empty.
void loopPass();

// Until the thread's windows have nothing left to paint (a window just
// shown may get its exposure a moment later).
void loopUntilPainted(HWND window);

// One measured operation: `before` and `after` run untimed around each
// batch, `each` is timed `count` times in a row.
struct Operation {
    std::function<void()> each;
    int count = 1;
    std::function<void()> before = {};
    std::function<void()> after = {};
};

// Median seconds per call of each operation over `rounds` rounds; in every
// round each operation runs its batch in turn, so a drift of the machine
// falls on all of them alike.
std::vector<double> medians(int rounds, const std::vector<Operation>& operations);

// Median of samples.
double medianOf(std::vector<double> samples);

// A call by name as a caller without type information makes it: the
// name looked up, then Invoke. Arguments last first, as DISPPARAMS holds
// them. Returns Invoke's HRESULT.
HRESULT invokeByName(IDispatch* object, const wchar_t* name, WORD flags, VARIANT* arguments, UINT count,
                     VARIANT* result);

// The sixteen calls of one step by name on a helper: per row MyStream,
// UserInteraction, MyStream, SetChannel(channel, value by reference,
// True). Each object read is let go of after its call.
bool sendStepByName(IDispatch* helper, LONG firstChannel, const LONG (&values)[4]);

// "12.3 us", "1.52 ms".
std::string timeText(double seconds);
std::string ratioText(double ratio);

}  // namespace bench
