// The grid without a mouse: its cursor cell, moved by the arrows, Home and
// End; Space, 0, 1 and 2 on that cell; the pattern copied and pasted as
// text; the edits undone and redone.

#include "frmTutorMain.h"

#include "KavrelBrisolt.h"
#include "clipboard.h"
#include "pattern_text.h"

#include <algorithm>

namespace mainwindow {

using KavrelBrisolt::state;

namespace {

constexpr std::int16_t lastStep = KavrelBrisolt::stepCount;
constexpr std::int16_t lastChannel = KavrelBrisolt::channelCount;

// The level a digit key sets: the main keys' and the keypad's (whose
// codes come only with NumLock on).
std::optional<std::int32_t> levelOfKey(WPARAM key) noexcept {
    if (key >= '0' && key <= '2') return static_cast<std::int32_t>(key - '0');
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD2) return static_cast<std::int32_t>(key - VK_NUMPAD0);
    return std::nullopt;
}

std::int16_t clamped(int value, int last) noexcept { return static_cast<std::int16_t>(std::clamp(value, 1, last)); }

}  // namespace

void frmTutorMain::onPaneKey(WPARAM key, int shift) {
    const bool control = (shift & platform::controlKey) != 0;
    if (shift & platform::altKey) return;
    const GridCell at = cursorCell();
    switch (key) {
    case VK_LEFT: return moveCursor({clamped(at.step - 1, lastStep), at.channel});
    case VK_RIGHT: return moveCursor({clamped(at.step + 1, lastStep), at.channel});
    case VK_UP: return moveCursor({at.step, clamped(at.channel - 1, lastChannel)});
    case VK_DOWN: return moveCursor({at.step, clamped(at.channel + 1, lastChannel)});
    case VK_HOME: return moveCursor(control ? GridCell{1, 1} : GridCell{1, at.channel});
    case VK_END: return moveCursor(control ? GridCell{lastStep, lastChannel} : GridCell{lastStep, at.channel});
    }
    if (control) {
        switch (key) {
        case 'C': return copyPattern();
        case 'V': return pastePattern();
        case 'Z':
        case 'Y':
            // While Receive is on, its step is still being made.
            if (history.inGroup()) {
                MessageBeep(MB_OK);
                return;
            }
            if (const Edit* walked = key == 'Z' ? history.undo() : history.redo()) replay(*walked, key == 'Z');
            return;
        }
        return;
    }
    if (key == VK_SPACE) return edit({{at, pressedLevel(at)}});
    if (key == 'L') return cursorToLight();
    if (const auto level = levelOfKey(key)) edit({{at, *level}});
}

void frmTutorMain::moveCursor(GridCell cell) {
    showFocusCues();
    placeCursor(cell);
}

void frmTutorMain::placeCursor(GridCell cell) {
    if (cell == cursorCell()) return;
    cursorStep = cell.step;
    cursorChannel = cell.channel;
    paneCue(cellCue(cell));
    announcer_.cursorMoved();
}

void frmTutorMain::onPaneFocus(bool focused) {
    if (focused) announcer_.cursorMoved();
}

// Where the light stands is where a reader finds it, in the cell's
// description; before the light has moved in this load there is nowhere
// to go.
void frmTutorMain::cursorToLight() {
    if (litStep == 0) {
        MessageBeep(MB_OK);
        return;
    }
    moveCursor({litStep, cursorChannel});
}

void frmTutorMain::copyPattern() {
    if (!platform::putClipboardText(hwnd(), patternToText(state.channelStatus))) MessageBeep(MB_OK);
}

// As one edit, and only a whole pattern: anything else changes nothing.
void frmTutorMain::pastePattern() {
    const platform::LoadToken load = thisLoad();
    const auto text = platform::clipboardText(hwnd());
    // Reading may wait for the program that put the text there, and the
    // window may have been closed meanwhile.
    if (!load.current()) return;
    const auto pattern = text ? patternFromText(*text) : std::nullopt;
    if (!pattern) {
        MessageBeep(MB_OK);
        return;
    }
    KavrelBrisolt::ChannelStatusTable levels = *pattern;
    std::vector<CellLevel> cells;
    cells.reserve(lastStep * lastChannel);
    for (std::int16_t channel = 1; channel <= lastChannel; ++channel)
        for (std::int16_t step = 1; step <= lastStep; ++step) cells.push_back({{step, channel}, levels(step, channel)});
    edit(cells, L"Pasted");
}

}  // namespace mainwindow
