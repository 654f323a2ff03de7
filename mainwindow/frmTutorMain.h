#pragma once
// The running light's window: the 4 x 60 grid of the pattern, the step
// markers above it and the four buttons below. One object for the loaded
// library (sharedMainWindow), shown by the host through the module
// descriptor; the plug-in never shows it itself.

#include "channel_rows.h"
#include "com_object.h"
#include "controls.h"
#include "edit_history.h"
#include "form.h"
#include "grid_cells.h"
#include "kavrel_library.h"
#include "window_library.h"

#include <oleacc.h>
#include <uiautomationcore.h>

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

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

    // The mouse-down handler; x and y in twips. Public for tests, which
    // press at exact twips.
    void onMouseDown(platform::MouseButton button, int shift, float x, float y) override;

    // What assistive technology reads of the grid and does with it
    // (grid_access.cpp), on the window's thread; an object made for one
    // load (thisLoad()) serves only that load.
    GridCell cursorCell() const noexcept { return {cursorStep, cursorChannel}; }
    // The column the running light stands on since it last moved in this
    // load; 0 before.
    std::int16_t lightStep() const noexcept { return litStep; }
    // In pixels of the screen.
    RECT cellOnScreen(GridCell cell) const;
    RECT gridOnScreen() const;
    // The cell at a point of the screen, if any.
    std::optional<GridCell> cellAtScreen(POINT point) const;
    // The cell becomes the cursor cell and is pressed as Space presses it;
    // an event of the window's, which waits its turn as a key's does.
    void pressFromOutside(GridCell cell);
    // The cell becomes the cursor cell and the grid gets the focus; the
    // same.
    void focusFromOutside(GridCell cell);
    // The window's objects for a client, made on first use in each load.
    IAccessible* clientObject();
    IAccessible* gridObject();
    // The root of the grid's UI Automation elements (tests call it too).
    IRawElementProviderSimple* automationRoot();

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
    // edit repaints, and, if any changed, a step of the history.
    void edit(const std::vector<CellLevel>& levels);
    // Takes back an edit of the history (before) or makes it again.
    void replay(Edit edit, bool undo);
    // Stores the cell's level and repaints it plain; from full to half
    // through off, since a half cell paints only its lower half. Tells
    // nothing: its caller does, once the whole edit is stored.
    void paintLevel(GridCell cell, std::int32_t level);
    // Tells assistive technology (grid_access.cpp). Each event waits for
    // the readers, and our thread handles sent messages meanwhile (a
    // host's call, a close): the state is final before the first, and
    // the cells are told only while the load they changed in lasts.
    void announceLevel(GridCell cell) const noexcept;
    void announceLevels(const std::vector<GridCell>& cells) const noexcept;
    void announceCursor() const noexcept;
    void announceLight() const noexcept;
    // The cells receive mode rewrites are told once the host's levels have
    // rested for a moment, each whose level then differs from before
    // (grid_access.cpp).
    void announceLater(GridCell cell, std::int32_t before);
    void announcePending();
    void forgetAccessibleObjects() noexcept;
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
    std::int16_t litStep = 0;
    EditHistory history;
    Microsoft::WRL::ComPtr<IAccessible> clientAccessible;
    Microsoft::WRL::ComPtr<IAccessible> gridAccessible;
    Microsoft::WRL::ComPtr<IRawElementProviderSimple> automationProvider;
    std::bitset<240> pendingCells;
    std::array<std::int32_t, 240> pendingFrom{};
    std::chrono::steady_clock::time_point firstPendingChange, lastPendingChange;

    // Declared in tab order.
    platform::CommandButton cmdStart;
    platform::CommandButton cmdHelp;
    platform::CommandButton cmdReceive;
    platform::CommandButton cmdDimm;
    platform::Timer timLLTimer;
    platform::Timer timAnnounce;
};

// The library's one main window, created on first use; never released
// before the library unloads. The library's own reference to it does not
// keep the library loaded: a host's reference, or its window, does.
frmTutorMain& sharedMainWindow();

// At process exit the window's code may be gone before its object.
void abandonSharedMainWindow() noexcept;

}  // namespace mainwindow
