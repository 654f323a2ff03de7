#pragma once
// The running light's window: the 4 x 60 grid of the pattern, the step
// markers above it and the four buttons below. One object for the loaded
// library (sharedMainWindow), shown by the host through the module
// descriptor; the plug-in never shows it itself.

#include "accessible_grid.h"
#include "accessible_objects.h"
#include "announcer.h"
#include "channel_rows.h"
#include "com_object.h"
#include "controls.h"
#include "edit_history.h"
#include "form.h"
#include "grid_cells.h"
#include "kavrel_library.h"
#include "window_library.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace mainwindow {

class frmTutorMain final
    : public platform::ComObject<frmTutorMain, platform::Dual<_frmTutorMain, windowLibrary>,
                                 platform::Dual<IKavrelTool, contract::kavrelLibrary>>,
      public platform::Form, public KavrelBrisolt::ChannelRows, public accessibility::AccessibleGrid {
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
    // highlighted. A step of the history, or in receive mode part of its
    // one step (cmdReceive_Click).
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
    GridCell cursorCell() const noexcept { return {cursorStep, cursorChannel}; }
    accessibility::AccessibleObjects& accessibleObjects() noexcept { return accessibleObjects_; }

    // The mouse-down handler; x and y in twips. Public for tests, which
    // press at exact twips.
    void onMouseDown(platform::MouseButton button, int shift, float x, float y) override;

protected:
    void onLoad() override;  // Form_Load
    // A failing handler other than the tick's.
    void onError(const platform::Error& error) override;
    // The grid, its cursor and its keys (grid_keys.cpp).
    void onPaneKey(WPARAM key, int shift) override;
    void onPaneFocus(bool focused) override;
    bool onGetObject(WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void onUnloading() noexcept override;

private:
    // What assistive technology reads of the grid and does with it
    // (grid_access.cpp), on the window's thread.
    platform::Form& accessibleWindow() noexcept override { return *this; }
    accessibility::GridSize gridSize() const noexcept override;
    accessibility::GridFacts gridFacts() const override;
    accessibility::CellFacts cell(GridCell cell) const override;
    GridCell cursor() const noexcept override { return cursorCell(); }
    bool gridFocused() const noexcept override { return paneFocused(); }
    std::wstring rowName(std::int16_t channel) const override;
    RECT gridOnScreen() const override;
    RECT cellOnScreen(GridCell cell) const override;
    std::optional<GridCell> cellAtScreen(POINT point) const override;
    void pressCell(GridCell cell) override;
    void focusCell(GridCell cell) override;

    void initGrid();
    void drawCell(std::int16_t step, std::int16_t channel, bool highlight);
    void drawStepMarker(std::int16_t step, bool on);
    void hitTest(float x, float y);

    // Editing (grid_editing.cpp). The level a press gives a cell.
    std::int32_t pressedLevel(GridCell cell);
    struct CellLevel {
        GridCell cell;
        std::int32_t level;
    };
    // One edit of the user's: every cell to its level, repainted as an
    // edit repaints, and, if any changed, a step of the history. Told as
    // one cell's change, or, when `what` names the edit ("Pasted"), as a
    // change of many.
    void edit(const std::vector<CellLevel>& levels, const wchar_t* what = nullptr);
    // Takes back an edit of the history (before) or makes it again.
    void replay(Edit edit, bool undo);
    // Stores the cell's level and repaints it plain; from full to half
    // through off, since a half cell paints only its lower half. Tells
    // nothing: its caller does, once the whole edit is stored.
    void paintLevel(GridCell cell, std::int32_t level);
    // The cursor to a cell: its cue, and its focus told; moved by a key,
    // it shows the focus cues too.
    void placeCursor(GridCell cell);
    void moveCursor(GridCell cell);
    // In pixels of the client area: the cell, and the focus rectangle of a
    // cursor cell.
    RECT cellInClient(GridCell cell) const;
    RECT cellCue(GridCell cell) const;
    void copyPattern();
    void pastePattern();
    // The cursor to the running light's column, in its channel.
    void cursorToLight();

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
    // The keyboard's cell, back at 1, 1 with every load.
    std::int16_t cursorStep = 1;
    std::int16_t cursorChannel = 1;
    // The column the running light stands on since it last moved in this
    // load; 0 before.
    std::int16_t litStep = 0;
    EditHistory history;

    // Declared in tab order.
    platform::CommandButton cmdStart;
    platform::CommandButton cmdHelp;
    platform::CommandButton cmdReceive;
    platform::CommandButton cmdDimm;
    platform::Timer timLLTimer;
    // After the controls: what tells readers of changes has a timer of its own.
    accessibility::AccessibleObjects accessibleObjects_{*this};
    accessibility::Announcer announcer_{*this, accessibleObjects_};
};

// The library's one main window, created on first use; never released
// before the library unloads. The library's own reference to it does not
// keep the library loaded: a host's reference, or its window, does.
frmTutorMain& sharedMainWindow();

// At process exit the window's code may be gone before its object.
void abandonSharedMainWindow() noexcept;

}  // namespace mainwindow
