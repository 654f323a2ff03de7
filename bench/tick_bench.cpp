// What one step of the running light costs: a tick as the timer delivers
// it (eight cell paints, two markers, sixteen calls by name on the
// stand-in host), against its budget of 1 ms, a thousandth of the step.

#include "KavrelBrisolt.h"
#include "HostSetup.h"
#include "StandInHost.h"
#include "frmTutorMain.h"

#include <windows.h>
#include <ole2.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Seconds from the performance counter. Its frequency stays fixed while the system runs, so it is
// queried once, on the first call.
double now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / frequency;
}

}  // namespace

int main() {
    if (FAILED(OleInitialize(nullptr))) return 1;
    host::registerHostTypeLibrary(host::executableFolder() + L"KavrelTypeLib.tlb");
    auto state = std::make_shared<host::HostState>();
    state->record = false;
    Microsoft::WRL::ComPtr<IDispatch> helper;
    if (FAILED(host::createHelper(state).As(&helper))) return 1;
    KavrelBrisolt::pluginHelper = helper;

    auto& window = mainwindow::sharedMainWindow();
    window.load();
    // Sets one cell in each step, spread over the four channels: step 5 sets channel 2 to 2, step
    // 60 sets channel 1 to 1.
    for (int step = 1; step <= 60; ++step) KavrelBrisolt::channelStatus(step, 1 + step % 4) = 1 + step % 2;
    SendMessageW(window.startButton().hwnd(), BM_CLICK, 0, 0);

    const int rounds = 20, ticksPerRound = 600;
    std::vector<double> perTick;
    for (int round = 0; round < rounds; ++round) {
        const double start = now();
        // SendMessageW returns only after the window has handled the message, so the ticks follow
        // one another without waiting for the timer, and the waits between steps stay out of the
        // measurement.
        for (int i = 0; i < ticksPerRound; ++i) SendMessageW(window.hwnd(), WM_TIMER, window.stepTimer().id(), 0);
        perTick.push_back((now() - start) / ticksPerRound);
    }
    std::sort(perTick.begin(), perTick.end());
    // With 20 rounds this is index 10, the eleventh smallest average; a few rounds slowed by other
    // work hardly move it.
    const double median = perTick[perTick.size() / 2];
    const double budget = 1e-3;
    std::printf("| operation | time | budget | ratio |\n|---|---|---|---|\n");
    std::printf("| one tick (8 cell paints, 16 calls by name) | %.1f us | %.0f us | %.3f |\n", median * 1e6,
                budget * 1e6, median / budget);
    std::printf("(median of %d rounds of %d ticks; %d host calls)\n", rounds, ticksPerRound, state->callCount);

    window.unload();
    KavrelBrisolt::pluginHelper.Reset();
    OleUninitialize();
    // The exit code carries the verdict: 0 up to and including 1 ms, 1 above it.
    return median <= budget ? 0 : 1;
}
