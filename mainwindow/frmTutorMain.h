#pragma once
// The running light's window: the 4 x 60 grid of the pattern, the step
// markers above it and the four buttons below. One object for the loaded
// library (sharedMainWindow), shown by the host through the module
// descriptor; the plug-in never shows it itself.

#include "channel_rows.h"
#include "com_object.h"
#include "controls.h"
#include "form.h"
#include "kavrel_library.h"
#include "window_library.h"

#include <cstdint>

namespace mainwindow {

class frmTutorMain final
    : public platform::ComObject<frmTutorMain, platform::Dual<_frmTutorMain, windowLibrary>,
                                 platform::Dual<IKavrelTool, contract::kavrelLibrary>>,
      public platform::Form, public KavrelBrisolt::ChannelRows {
public:
    frmTutorMain();

    // IKavrelTool: the running light is not part of the host's project.
    HRESULT STDMETHODCALLTYPE ClearProjectData() noexcept override;
    HRESULT STDMETHODCALLTYPE LoadProjectData() noexcept override;
    HRESULT STDMETHODCALLTYPE SaveProjectData() noexcept override;
    HRESULT STDMETHODCALLTYPE AskToSaveProjectData(VARIANT_BOOL* Result) noexcept override;
    HRESULT STDMETHODCALLTYPE put_ViewMode(LONG Value) noexcept override;

    // _frmTutorMain, the window's own interface: what a host needs to show
    // it, and its public methods. It is also the window's IDispatch.
    HRESULT STDMETHODCALLTYPE Show() noexcept override;
    HRESULT STDMETHODCALLTYPE Hide() noexcept override;
    HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL* Result) noexcept override;
    HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL Value) noexcept override;
    // Reading the handle brings the window into being.
    HRESULT STDMETHODCALLTYPE get_hWnd(LONG* Result) noexcept override;
    HRESULT STDMETHODCALLTYPE enlightChannel(short Ch, LONG Status) noexcept override;
    // Runs the start-address prompt; the window itself is not touched.
    HRESULT STDMETHODCALLTYPE readBrisoltConfigurationData() noexcept override;

    // enlightChannel: sets row Ch of the pattern to Status and repaints it
    // highlighted.
    void enlightRow(std::int16_t Ch, std::int32_t Status) override;

    // The palette of the PC text modes in its Windows form, index 0..15.
    static COLORREF paletteColor(int index);

    // For tests, which drive the window directly: what they may look at
    // and press. Not part of any interface a host sees.
    platform::CommandButton& startButton() noexcept { return cmdStart; }
    platform::CommandButton& helpButton() noexcept { return cmdHelp; }
    platform::CommandButton& receiveButton() noexcept { return cmdReceive; }
    platform::CommandButton& dimButton() noexcept { return cmdDimm; }
    platform::Timer& stepTimer() noexcept { return timLLTimer; }
    bool dimming() const noexcept { return dimMode; }
    std::int32_t viewModeValue() const noexcept { return viewMode; }

    // The mouse-down handler; x and y in twips. Public for tests, which
    // press at exact twips.
    void onMouseDown(platform::MouseButton button, int shift, float x, float y) override;

protected:
    void onLoad() override;  // Form_Load
    // A failing handler other than the tick's.
    void onError(const platform::Error& error) override;

private:
    void initGrid();
    void drawCell(std::int16_t step, std::int16_t channel, bool highlight);
    void drawStepMarker(std::int16_t step, bool on);
    void hitTest(float x, float y);

    void cmdStart_Click();
    void cmdDimm_Click();
    void cmdReceive_Click();
    void timLLTimer_Timer();
    void tick();

    std::int16_t gridLeft = 0;
    std::int16_t gridTop = 0;
    std::int16_t gridWidth = 0;
    std::int16_t gridHeight = 0;
    std::int16_t channelColor[4] = {};
    std::int16_t clickStep = 0;
    std::int16_t clickChannel = 0;
    bool dimMode = false;
    std::int32_t viewMode = 0;

    // Declared in tab order.
    platform::CommandButton cmdStart;
    platform::CommandButton cmdHelp;
    platform::CommandButton cmdReceive;
    platform::CommandButton cmdDimm;
    platform::Timer timLLTimer;
};

// The library's one main window, created on first use; never released
// before the library unloads. The library's own reference to it does not
// keep the library loaded: a host's reference, or its window, does.
frmTutorMain& sharedMainWindow();

// At process exit the window's code may be gone before its object.
void abandonSharedMainWindow() noexcept;

}  // namespace mainwindow
