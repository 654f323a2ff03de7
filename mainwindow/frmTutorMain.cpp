#include "frmTutorMain.h"

#include "KavrelBrisolt.h"
#include "boundary.h"
#include "dialogs.h"
#include "error.h"
#include "events.h"
#include "help_button.h"
#include "owners.h"

#include <cmath>
#include <cwctype>

namespace mainwindow {

using KavrelBrisolt::state;
using platform::com_boundary;

namespace {

constexpr wchar_t applicationTitle[] = L"Brisolt4";

Microsoft::WRL::ComPtr<frmTutorMain>& sharedInstance() {
    static Microsoft::WRL::ComPtr<frmTutorMain> instance;
    return instance;
}

}  // namespace

frmTutorMain& sharedMainWindow() {
    auto& instance = sharedInstance();
    if (!instance) {
        instance = frmTutorMain::create();
        if (!instance) throw std::bad_alloc();
    }
    return *instance.Get();
}

bool sharedMainWindowIdle() noexcept {
    const auto& instance = sharedInstance();
    return instance && instance->references() == 1 && !instance->loaded();
}

void abandonSharedMainWindow() noexcept { sharedInstance().Detach(); }

frmTutorMain::frmTutorMain()
    : Form(L"Brisolt", 7908, 1668),
      cmdStart(*this, L"Start", {4680, 1200, 855, 375}, [this] { cmdStart_Click(); }),
      cmdHelp(*this, L"Help", {6840, 1200, 855, 375}, [] { helpwindow::cmdHelp_Click(); }),
      cmdReceive(*this, L"Receive", {5760, 1200, 855, 375}, [this] { cmdReceive_Click(); }),
      cmdDimm(*this, L"Dim", {240, 1200, 855, 375}, [this] { cmdDimm_Click(); }),
      timLLTimer(*this, 1000, [this] { timLLTimer_Timer(); }) {}

// ------------------------------------------------------------ painting

COLORREF frmTutorMain::paletteColor(int index) {
    if (index < 0 || index > 15) platform::runtime_error::raise_subscript_out_of_range();
    if (index == 7) return RGB(192, 192, 192);
    if (index == 8) return RGB(128, 128, 128);
    const BYTE on = index < 8 ? 128 : 255;
    return RGB(index & 4 ? on : 0, index & 2 ? on : 0, index & 1 ? on : 0);
}

void frmTutorMain::initGrid() {
    state.channelStatus.clear();
    channelColor[0] = 1;
    channelColor[1] = 6;
    channelColor[2] = 4;
    channelColor[3] = 2;
    gridLeft = 200;
    gridTop = 240;
    gridWidth = 7500;
    gridHeight = 800;
}

void frmTutorMain::onLoad() {
    initGrid();
    filledBox(gridLeft - 30, gridTop - 30, gridLeft + gridWidth + 30, gridTop + gridHeight + 30, paletteColor(0));
    for (int j = 0; j <= 4; ++j)
        line(gridLeft, gridTop + 200 * j, gridLeft + gridWidth, gridTop + 200 * j, paletteColor(15));
    for (int i = 0; i <= 60; ++i)
        line(gridLeft + 125 * i, gridTop, gridLeft + 125 * i, gridTop + gridHeight, paletteColor(15));
}

void frmTutorMain::drawCell(std::int16_t step, std::int16_t channel, bool highlight) {
    const int x = gridLeft + (step - 1) * 125;
    const int y = gridTop + (channel - 1) * 200;
    const std::int32_t v = state.channelStatus(step, channel);  // the range test, before any paint
    const int color = v == KavrelBrisolt::cellOff ? 0 : channelColor[channel - 1] + (highlight ? 8 : 0);
    const int top = v == KavrelBrisolt::cellHalf ? y + 100 : y;
    filledBox(x, top, x + 125, y + 200, paletteColor(color));
    box(x, y, x + 125, y + 200, paletteColor(15));
}

void frmTutorMain::drawStepMarker(std::int16_t step, bool on) {
    const int m = gridLeft + (step - 1) * 125;
    filledBox(m + 40, 120, m + 85, 160, paletteColor(on ? 12 : 0));
}

void frmTutorMain::enlightChannel(std::int16_t Ch, std::int32_t Status) {
    if (Ch < 1 || Ch > KavrelBrisolt::channelCount) platform::runtime_error::raise_subscript_out_of_range();
    // Loading clears the pattern, so it must come before the row is set.
    load();
    DrawingBatch batch(*this);
    for (std::int16_t step = 1; step <= KavrelBrisolt::stepCount; ++step) {
        state.channelStatus(step, Ch) = Status;
        drawCell(step, Ch, true);
    }
}

// ------------------------------------------------------- the running light

void frmTutorMain::cmdStart_Click() {
    if (timLLTimer.enabled()) {
        timLLTimer.enabled(false);
        cmdStart.caption(L"Start");
        return;
    }
    state.currentStep = 1;
    timLLTimer.enabled(true);
    cmdStart.caption(L"Stop");
}

void frmTutorMain::tick() {
    DrawingBatch batch(*this);
    state.previousStep = state.currentStep;
    state.currentStep = static_cast<std::int16_t>(state.currentStep % 60 + 1);
    for (std::int16_t channel = 1; channel <= 4; ++channel) {
        drawCell(state.currentStep, channel, true);
        if (state.channelStatus(state.previousStep, channel) != KavrelBrisolt::cellOff) drawCell(state.previousStep, channel, false);
    }
    const unsigned load = loadCount();
    KavrelBrisolt::sendStep(state.currentStep);
    // The host may have closed the window inside its calls, or closed it
    // and shown it anew: this step belongs to a picture that is gone.
    if (!loaded() || loadCount() != load) return;
    drawStepMarker(state.currentStep, true);
    drawStepMarker(state.previousStep, false);
}

// A step that cannot be sent stops the light and says why, once: a host
// that is gone would otherwise bring up a message every second.
void frmTutorMain::timLLTimer_Timer() {
    const unsigned load = loadCount();
    try {
        tick();
    } catch (const platform::Error& error) {
        // A window closed meanwhile took its light with it.
        if (loaded() && loadCount() == load) {
            timLLTimer.enabled(false);
            cmdStart.caption(L"Start");
        }
        platform::messageBox(error.text(), applicationTitle);
    }
}

// The buttons' and the mouse's failures are shown as the tick's are; the
// window stays as the failure left it.
void frmTutorMain::onError(const platform::Error& error) { platform::messageBox(error.text(), applicationTitle); }

// ------------------------------------------------------------ editing

void frmTutorMain::onMouseDown(platform::MouseButton, int, float x, float y) {
    if (!(gridLeft < x && x < gridLeft + gridWidth && gridTop < y && y < gridTop + gridHeight)) return;
    hitTest(x, y);
    std::int32_t& cell = state.channelStatus(clickStep, clickChannel);
    if (cell != KavrelBrisolt::cellOff)
        cell = KavrelBrisolt::cellOff;
    else
        cell = dimMode ? KavrelBrisolt::cellHalf : KavrelBrisolt::cellFull;
    drawCell(clickStep, clickChannel, false);
}

void frmTutorMain::hitTest(float x, float y) {
    clickStep = static_cast<std::int16_t>(std::floor((static_cast<double>(x) - gridLeft) / 125) + 1);
    clickChannel = static_cast<std::int16_t>(std::floor((static_cast<double>(y) - gridTop) / 200) + 1);
}

// The caption names the mode now in force.
void frmTutorMain::cmdDimm_Click() {
    cmdDimm.caption(dimMode ? L"Full" : L"Dim");
    dimMode = !dimMode;
}

void frmTutorMain::cmdReceive_Click() {
    state.receiveMode = !state.receiveMode;
    cmdReceive.caption(state.receiveMode ? L"Receive" : L"Send");
}

// ------------------------------------------------------------ IKavrelTool

// Every call of the host's is an event of the plug-in (events.h), also
// those that do nothing.
HRESULT frmTutorMain::ClearProjectData() noexcept {
    const platform::EventUnderWay event;
    return S_OK;
}
HRESULT frmTutorMain::LoadProjectData() noexcept {
    const platform::EventUnderWay event;
    return S_OK;
}
HRESULT frmTutorMain::SaveProjectData() noexcept {
    const platform::EventUnderWay event;
    return S_OK;
}

HRESULT frmTutorMain::AskToSaveProjectData(VARIANT_BOOL* Result) noexcept {
    const platform::EventUnderWay event;
    return com_boundary(__uuidof(IKavrelTool), [&] {
        platform::require_pointers(Result);
        *Result = VARIANT_FALSE;
    });
}

HRESULT frmTutorMain::put_ViewMode(LONG Value) noexcept {
    const platform::EventUnderWay event;
    viewMode = Value;
    return S_OK;
}

// ------------------------------------------------- the window's own interface

// A call by name reaches these through the interface's type information,
// its arguments checked and converted on the way; each is an event of the
// plug-in, as the host's calls of IKavrelTool are.
HRESULT frmTutorMain::Show() noexcept {
    const platform::EventUnderWay event;
    return com_boundary(__uuidof(_frmTutorMain), [&] { show(); });
}

HRESULT frmTutorMain::Hide() noexcept {
    const platform::EventUnderWay event;
    return com_boundary(__uuidof(_frmTutorMain), [&] { hide(); });
}

HRESULT frmTutorMain::get_Visible(VARIANT_BOOL* Result) noexcept {
    const platform::EventUnderWay event;
    return com_boundary(__uuidof(_frmTutorMain), [&] {
        platform::require_pointers(Result);
        *Result = visible() ? VARIANT_TRUE : VARIANT_FALSE;
    });
}

HRESULT frmTutorMain::put_Visible(VARIANT_BOOL Value) noexcept {
    const platform::EventUnderWay event;
    return com_boundary(__uuidof(_frmTutorMain), [&] {
        if (Value)
            show();
        else
            hide();
    });
}

HRESULT frmTutorMain::get_hWnd(LONG* Result) noexcept {
    const platform::EventUnderWay event;
    return com_boundary(__uuidof(_frmTutorMain), [&] {
        platform::require_pointers(Result);
        load();
        *Result = static_cast<LONG>(reinterpret_cast<LONG_PTR>(hwnd()));
    });
}

HRESULT frmTutorMain::enlightChannel(short Ch, LONG Status) noexcept {
    const platform::EventUnderWay event;
    return com_boundary(__uuidof(_frmTutorMain),
                        [&] { enlightChannel(std::int16_t{Ch}, static_cast<std::int32_t>(Status)); });
}

HRESULT frmTutorMain::readBrisoltConfigurationData() noexcept {
    const platform::EventUnderWay event;
    return com_boundary(__uuidof(_frmTutorMain), [] { KavrelBrisolt::readStartAddress(); });
}

}  // namespace mainwindow
