// What the plug-in costs where a lighting user feels it, measured side by
// side in one run and printed as one table: per-operation times and their
// ratio to the budget. Run through tools/bench.sh.
//
//   one tick            eight cell paints, two markers, sixteen calls by name
//   MessageHandle       a channel that is not ours, and a band change
//   a DMX universe      512 channels at 44 frames a second, our four
//                       changing band every frame: share of one core
//   ModuleInfo          a descriptor filled
//   the beat            where the light stands after 60 real timer steps

#include "KavrelBrisolt.h"
#include "HostSetup.h"
#include "ModuleDescriptor.h"
#include "StandInHost.h"
#include "clsKavrelPlugIn.h"
#include "form.h"
#include "frmTutorMain.h"
#include "owners.h"

#include <windows.h>
#include <ole2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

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

// Median seconds per operation over several rounds.
double perOperation(int rounds, int operations, const std::function<void()>& operation) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const double start = now();
        for (int i = 0; i < operations; ++i) operation();
        times.push_back((now() - start) / operations);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Row {
    std::string what;
    std::string measured;
    std::string budget;
    double ratio;  // measured / budget; negative: no budget
};

std::string micro(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, seconds < 10e-6 ? "%.2f us" : "%.1f us", seconds * 1e6);
    return text;
}

}  // namespace

int main() {
    if (FAILED(OleInitialize(nullptr))) return 1;
    host::registerHostTypeLibrary(host::executableFolder() + L"KavrelTypeLib.tlb");
    host::DescriptorClass descriptors;
    auto state = std::make_shared<host::HostState>();
    state->record = false;
    ComPtr<IKavrelPlugin> plugin;
    if (FAILED(plugin::clsKavrelPlugIn::createInstance(IID_PPV_ARGS(&plugin)))) return 1;
    {
        ComPtr<IDispatch> helper;
        if (FAILED(host::createHelper(state).As(&helper))) return 1;
        platform::unique_bstr title(L"Benchmark host"), file(L"Brisolt.dll");
        BSTR t = title.get(), f = file.get();
        IDispatch* h = helper.Get();
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (FAILED(plugin->Init(&t, &f, &h, &ok))) return 1;
    }
    auto& window = mainwindow::sharedMainWindow();
    window.load();
    std::vector<Row> rows;

    // One tick, as the timer delivers it.
    for (int step = 1; step <= 60; ++step) KavrelBrisolt::channelStatus(step, 1 + step % 4) = 1 + step % 2;
    SendMessageW(window.startButton().hwnd(), BM_CLICK, 0, 0);
    const double tick = perOperation(20, 600, [&] {
        SendMessageW(window.hwnd(), WM_TIMER, window.stepTimer().id(), 0);
    });
    SendMessageW(window.startButton().hwnd(), BM_CLICK, 0, 0);
    rows.push_back({"one tick (8 cell paints, 2 markers, 16 calls by name)", micro(tick), "1000 us", tick / 1e-3});

    // Channel values in receive mode, start address 1.
    KavrelBrisolt::startAddress = 1;
    SendMessageW(window.receiveButton().hwnd(), BM_CLICK, 0, 0);
    auto message = [&](LONG channel, LONG level) {
        LONG msg = 15, result = 0;
        plugin->MessageHandle(&msg, &channel, &level, &result);
    };
    const double foreign = perOperation(20, 200000, [&] { message(300, 77); });
    rows.push_back({"MessageHandle, a channel not ours", micro(foreign), "1 us", foreign / 1e-6});
    LONG level = 0;
    const double bandChange = perOperation(20, 200, [&] {
        level = level == 200 ? 0 : 200;
        message(1, level);
    });
    rows.push_back({"MessageHandle, a band change (row of 60 cells repainted)", micro(bandChange), "-", -1});

    // A universe at 44 frames a second: 22,528 messages, our four channels
    // walking full, half, off, full... so every frame changes their band.
    const LONG walk[3] = {200, 60, 0};
    int frame = 0;
    const double perFrame = perOperation(10, 44, [&] {
        const LONG ours = walk[frame++ % 3];
        for (LONG channel = 1; channel <= 512; ++channel) message(channel, channel <= 4 ? ours : channel % 256);
    });
    const double share = perFrame * 44;  // seconds of one core per second of input
    char shareText[32];
    std::snprintf(shareText, sizeof shareText, "%.2f %%", share * 100);
    rows.push_back({"a DMX universe at 44 frames/s (22,528 messages/s)", shareText, "2 % of a core", share / 0.02});

    // ModuleInfo.
    ComPtr<IKavrelModule> module;
    plugin.As(&module);
    const double moduleInfo = perOperation(10, 200, [&] {
        ComPtr<_ModuleDescriptor> descriptor;
        module->get_ModuleInfo(&descriptor);
    });
    rows.push_back({"ModuleInfo (a descriptor filled)", micro(moduleInfo), "-", -1});
    SendMessageW(window.receiveButton().hwnd(), BM_CLICK, 0, 0);

    // The beat: 60 steps on the real timer, against the clock.
    const int steps = 60;
    state->clearCalls();
    SendMessageW(window.startButton().hwnd(), BM_CLICK, 0, 0);
    const double started = now();
    std::vector<double> stepTimes;
    while (static_cast<int>(stepTimes.size()) < steps && now() - started < steps + 10) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            while (state->callCount / 16 > static_cast<int>(stepTimes.size())) stepTimes.push_back(now() - started);
        }
    }
    SendMessageW(window.startButton().hwnd(), BM_CLICK, 0, 0);
    double lateness = 1e9, meanStep = 0;
    if (static_cast<int>(stepTimes.size()) == steps) {
        lateness = stepTimes.back() - steps * 1.0;
        meanStep = stepTimes.back() / steps;
    }
    char beat[64];
    std::snprintf(beat, sizeof beat, "%+.1f ms (mean step %.2f ms)", lateness * 1e3, meanStep * 1e3);
    rows.push_back({"the beat: step 60 against the clock", beat, "20 ms", std::fabs(lateness) / 0.020});

    std::printf("| operation | measured | budget | ratio to budget |\n|---|---|---|---|\n");
    bool within = true;
    for (const Row& row : rows) {
        char ratio[16] = "-";
        if (row.ratio >= 0) std::snprintf(ratio, sizeof ratio, "%.3f", row.ratio);
        std::printf("| %s | %s | %s | %s |\n", row.what.c_str(), row.measured.c_str(), row.budget.c_str(), ratio);
        within = within && row.ratio <= 1;
    }
    std::fflush(stdout);

    window.unload();
    KavrelBrisolt::pluginHelper.Reset();
    module.Reset();
    plugin.Reset();
    OleUninitialize();
    return within ? 0 : 1;
}
