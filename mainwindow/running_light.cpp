// The running light: Start, and each tick's step drawn and sent; and how
// a failing handler is shown.

#include "frmTutorMain.h"

#include "KavrelBrisolt.h"
#include "dialogs.h"
#include "error.h"
#include "version.h"

namespace mainwindow {

using KavrelBrisolt::state;

namespace {

constexpr wchar_t applicationTitle[] = L"" BRISOLT_PRODUCT_NAME;

}  // namespace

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
    const platform::LoadToken load = thisLoad();
    KavrelBrisolt::sendStep(state.currentStep);
    // The host may have closed the window inside its calls, or closed it
    // and shown it anew: this step belongs to a picture that is gone.
    if (!load.current()) return;
    drawStepMarker(state.currentStep, true);
    drawStepMarker(state.previousStep, false);
    litStep = state.currentStep;
    announcer_.lightMoved();
}

// A step that cannot be sent stops the light and says why, once: a host
// that is gone would otherwise bring up a message every second.
void frmTutorMain::timLLTimer_Timer() {
    const platform::LoadToken load = thisLoad();
    try {
        tick();
    } catch (const platform::Error& error) {
        // A window closed meanwhile took its light with it.
        if (load.current()) {
            timLLTimer.enabled(false);
            cmdStart.caption(L"Start");
        }
        platform::messageBox(error.text(), applicationTitle);
    }
}

// The buttons' and the mouse's failures are shown as the tick's are; the
// window stays as the failure left it.
void frmTutorMain::onError(const platform::Error& error) { platform::messageBox(error.text(), applicationTitle); }

}  // namespace mainwindow
