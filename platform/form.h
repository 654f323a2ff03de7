#pragma once
// A top-level window of the plug-in: a caption, a fixed border (single or
// dialog), no minimise or maximise button, a client area of a given size in
// twips and a picture kept in a bitmap of that area.
//
// The Form object outlives its window. load() creates the window hidden,
// with its controls and a fresh picture, and runs onLoad(); unload() (or
// the close box) destroys all of that, and the next load() starts again
// from the declared state. The message loop is the host's; we run none.
//
// Every handler (mouse, click, tick) is an event of its own (events.h),
// run through the one path every part's handler takes (runHandler): it
// starts only while no other event is under way, else a tick is dropped
// and a click or press waits its turn, holding the load it came to (a
// LoadToken), never the form itself. An exception it throws never leaves
// the window procedure but is handed to onError(), whose default ignores
// it, before the event ends. Every window procedure of a form and of its
// controls holds the module while it runs (module_lifetime.h).
//
// The keyboard focus lives in the form's controls: activating the window
// gives it back to the control that had it, at first to the first control
// with a tab stop. The host's message loop may not know our windows, so
// Tab and Shift+Tab move the focus through the tab stops (round again
// after the last), and Enter and Esc reach the default and cancel buttons,
// without it; a loop that runs IsDialogMessage hands these keys on to us
// rather than acting on them itself. Space is the focused button's own.
// A key held down presses its button once, as Space does.
//
// A form may have a pane: a part of its picture that takes the keyboard
// focus as a control would, reached the way a program moves between its
// panes. F6 in any control puts the focus there (the form's window itself
// then has it); F6, Shift+F6 or Esc gives it back to that control, and
// Tab and Shift+Tab go on from it. The pane is no tab stop, and a mouse
// press moves no focus. While the pane has the focus, its keys are the
// form's (onPaneKey) and a focus ring marks its cue on the screen, never
// in the picture, unless the window's UI state hides focus cues; it shows
// against any picture (focus_cue.h).

#include "control_classes.h"
#include "error.h"
#include "gdi_owners.h"
#include "kept_picture.h"
#include "module_lifetime.h"
#include "twips.h"
#include "window_text.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class CommandButton;
class Form;

// One load of a form, as code that lets others run meanwhile holds it (a
// handler whose host call pumps messages, a click that waits its turn):
// that load's number, unique among every form's loads, not the form. The
// one check of whether that load still stands.
class LoadToken {
public:
    LoadToken() noexcept = default;
    // The form while that load of it lasts; null once its window is gone,
    // also when the form has been loaded again since, or is gone itself.
    Form* form() const noexcept;
    bool current() const noexcept { return form() != nullptr; }

private:
    friend class Form;
    explicit LoadToken(unsigned long load) noexcept : load_(load) {}

    // 0: none.
    unsigned long load_ = 0;
};

// A piece of a form's window declared as a member of the form (a button,
// a timer): created at each load in declaration order, gone at unload.
class FormPart {
public:
    FormPart(const FormPart&) = delete;
    FormPart& operator=(const FormPart&) = delete;

    Form& form() const noexcept { return form_; }
    // The name its form knows it by; empty for a part nobody reaches by name.
    const std::wstring& name() const noexcept { return name_; }

    // A property set by its name, as a late-bound caller sets it. A part
    // knows none unless it says so; the others raise the automation
    // runtime's "Object doesn't support this property or method".
    virtual void setProperty(const std::wstring& property, const std::wstring& value);

protected:
    explicit FormPart(Form& form, std::wstring name = {});
    virtual ~FormPart();

    // A click, a tick: an event of the form's (see Form). The handler is
    // the part's own, held by it for as long as the part lives.
    void runHandler(const std::function<void()>& handler, bool waits);

private:
    friend class Form;
    // The form's window exists; id is unique among the form's parts.
    virtual void create(UINT id) = 0;
    // The form's window and everything in it is gone.
    virtual void forget() noexcept = 0;
    // WM_COMMAND and WM_TIMER are offered to each part until one takes it.
    virtual bool receive(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Messages a control sends its parent for an answer (WM_CTLCOLORSTATIC,
    // WM_DRAWITEM), offered to each part until one gives it.
    virtual bool answer(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) { return false; }

    Form& form_;
    std::wstring name_;
};

enum class MouseButton { left = 1, right = 2, middle = 4 };

// The keys held at a mouse press, as bits of the shift argument.
enum ShiftKeys : int { shiftKey = 1, controlKey = 2, altKey = 4 };

enum class FormBorder {
    fixedSingle,
    // The modal-dialog frame (WS_EX_DLGMODALFRAME): no icon in the caption.
    fixedDialog,
};

struct FormOptions {
    FormBorder border = FormBorder::fixedSingle;
    // A window without an owner has a taskbar button. A form without one
    // is owned by a hidden window of the toolkit: owned by none of ours, it
    // can lie behind any of them.
    bool showInTaskbar = true;
    // Where the client area's top-left corner lies on the screen, in twips;
    // none: the platform's default place.
    std::optional<POINT> clientPosition;
};

class Form {
public:
    // The client area's size in twips.
    Form(std::wstring caption, int clientWidth, int clientHeight, FormOptions options = {});
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    virtual ~Form();

    // Creates the window hidden and runs onLoad(); nothing when loaded.
    // If the window or a control cannot be made, the form stays unloaded;
    // an error from onLoad() passes to the caller with the form loaded.
    void load();
    // Destroys the window, its controls, timers and picture.
    void unload();
    // Loads when needed, then shows the window modeless.
    void show();
    void hide();
    // Brings the loaded window to the front with the keyboard focus.
    void focus();

    bool loaded() const noexcept { return window_ != nullptr; }
    // The load that stands now (empty while not loaded): a handler that
    // lets others run (a host's call that pumps messages) tells by it
    // whether its window was closed, or closed and loaded again, meanwhile.
    // A load begins as its window is created, so a token taken while the
    // window and its controls are made is current once load() has returned.
    LoadToken thisLoad() const noexcept { return LoadToken(load_); }
    bool visible() const noexcept;
    HWND hwnd() const noexcept { return window_; }

    // Setting needs the form loaded; the next load brings back the declared one.
    void caption(std::wstring text);
    const std::wstring& caption() const noexcept { return caption_; }

    // For a form made with new that nobody else owns, called while it is
    // loaded: once its window is gone (unload(), the close box, a button's
    // handler) the object deletes itself, when the last call into it from a
    // window procedure or from unload() has returned.
    void deleteWhenUnloaded() noexcept { deleteWhenUnloaded_ = true; }

    // Enter presses the push button that has the focus, else the default
    // button; Esc presses the cancel button. Both must be this form's; set
    // them before the form loads. The default button looks the part.
    void defaultButton(CommandButton& button) noexcept { defaultButton_ = &button; }
    void cancelButton(CommandButton& button) noexcept { cancelButton_ = &button; }

    // Names a part whose constructor takes no name.
    void nameControl(FormPart& part, std::wstring name);
    // Names compare regardless of case, as late-bound names do; an unknown
    // control or property raises the automation runtime's "Object doesn't
    // support this property or method".
    FormPart& control(const std::wstring& name) const;
    void setControlProperty(const std::wstring& control, const std::wstring& property, const std::wstring& value);

    // The picture, in twips, each shape solid, one pixel wide, in one
    // colour. A shape from (x1, y1) to (x2, y2), in either order, covers
    // the pixel columns toPixelsX(x1)..toPixelsX(x2) and the rows
    // toPixelsY(y1)..toPixelsY(y2), both ends included: a box's outline
    // runs through both corners, a filled box fills that same rectangle,
    // a line includes both end pixels. So boxes that meet at a coordinate
    // share that pixel row or column. Drawing needs the form loaded; a
    // hidden form's picture changes all the same.
    //
    // A mouse press is reported where the picture shows it: in a pixel
    // column (row) where a shape of this picture has its x1 or x2 (y1 or
    // y2), at exactly that coordinate, the last drawn there; anywhere
    // else at the pixel's centre, which lies strictly between any
    // coordinate that lands left of (above) that pixel and any that lands
    // right of (below) it. Either way the position maps back to the
    // pressed pixel. So a press on a drawn line is on the line, and one
    // beside it is on its side of it, at any DPI.
    void line(int x1, int y1, int x2, int y2, COLORREF color);
    // A line `width` pixels wide: copies of the one-pixel line beside it,
    // below a line that runs more across than down, else to its right.
    void line(int x1, int y1, int x2, int y2, COLORREF color, int width);
    void box(int x1, int y1, int x2, int y2, COLORREF color);
    void filledBox(int x1, int y1, int x2, int y2, COLORREF color);

    // One pixel of the picture; CLR_INVALID outside it.
    COLORREF pixel(int x, int y) const;

    // Drawing on a shown form reaches the screen as it is drawn. While one
    // of these is open, it does so only when the outermost closes, in one
    // copy of what changed: a row of sixty cells is one copy, not a hundred
    // and twenty, and asks once whether the window is shown.
    class DrawingBatch {
    public:
        explicit DrawingBatch(Form& form) noexcept : batch_(form.picture_) {}

    private:
        KeptPicture::Batch batch_;
    };

    int toPixelsX(int twips) const noexcept { return twipsToPixels(twips, displayDpi().x); }
    int toPixelsY(int twips) const noexcept { return twipsToPixels(twips, displayDpi().y); }

    // Whether the pane has the keyboard focus.
    bool paneFocused() const noexcept;
    // Puts the focus in the pane from outside (assistive technology): its
    // way back is the first tab stop. Needs the form loaded.
    void focusPane();
    // Whether focus cues are shown (the window's UI state).
    bool focusCuesShown() const noexcept { return !hideFocusCues_; }

protected:
    // A form with a pane says so before it loads.
    void hasPane() noexcept { hasPane_ = true; }
    // The rectangle whose inner edge the pane's focus ring lines, in pixels
    // of the client area.
    void paneCue(const RECT& pixels) noexcept;
    // Shows the focus cues, as keyboard use does in a dialog.
    void showFocusCues() noexcept;
    // Runs as an event of the form's, as a click does: now, or in its turn
    // once the event under way has ended, and then only in the same load.
    void runEvent(std::function<void(Form&)> handler) { runHandler(std::move(handler), true); }

    // A key pressed while the pane has the focus (F6, Esc and Tab are the
    // form's); shift as for a mouse press. An event of its own.
    virtual void onPaneKey(WPARAM key, int shift) {}
    // The pane got or lost the keyboard focus.
    virtual void onPaneFocus(bool focused) {}
    // WM_GETOBJECT: true when answered, with the answer in `result`.
    virtual bool onGetObject(WPARAM wParam, LPARAM lParam, LRESULT& result) { return false; }
    // The window is about to be destroyed; it still exists.
    virtual void onUnloading() noexcept {}

    virtual void onLoad() {}
    // x and y are in twips.
    virtual void onMouseDown(MouseButton button, int shift, float x, float y) {}
    // An exception from a handler; not an Error arrives as E_OUTOFMEMORY
    // or E_UNEXPECTED. What this throws in turn is dropped.
    virtual void onError(const Error& error) {}

private:
    friend class FormPart;
    friend class LoadToken;

    // Every entry into the form from a window procedure, and unload(),
    // holds one: a form that deletes itself waits for the outermost, and
    // the module stays while any runs.
    class Entry {
    public:
        explicit Entry(Form& form) noexcept;
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        Form& form_;
        ModuleReference module_;
    };

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    // The procedure of the controls' classes (control_classes.h): the keys
    // that belong to the form, then the system class's procedure.
    template <ControlKind kind>
    static LRESULT CALLBACK controlProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
        return controlMessage(kind, control, message, wParam, lParam);
    }
    static LRESULT controlMessage(ControlKind kind, HWND control, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The button a key presses, if the form has one for it.
    CommandButton* buttonForKey(WPARAM key) const noexcept;
    // To the next control with a tab stop after `control`, or before it.
    void tabFrom(HWND control, bool backwards) noexcept;
    // Presses the button for the key (`data` as WM_KEYDOWN's), once for a
    // key held down; false when there is none.
    bool pressKey(WPARAM key, LPARAM data);
    // False when no control can take it.
    bool focusControl() noexcept;
    // The pane, entered from `control` (null: from elsewhere), and left
    // for the control it was entered from, or for the one after or before
    // that one in the tab order.
    void enterPane(HWND control) noexcept;
    void leavePane(int tab = 0) noexcept;
    // The pane's own keys; false for those it leaves to the form.
    bool paneKey(WPARAM key);
    LRESULT paneDialogCode(const MSG* queued) const noexcept;
    void focusChanged(bool gained, HWND other) noexcept;
    void updateUiState(WPARAM change) noexcept;
    // The ring follows the system's focus border as it is changed.
    void settingChanged(WPARAM setting) noexcept;
    // Draws the pane's cue over the part of the screen just copied from
    // the picture, when it is to be shown.
    void drawCue(HDC screen, const RECT& copied) const noexcept;
    bool cueShown() const noexcept;
    // That part of the screen copied from the picture afresh, the cue over it.
    void repaintCue(const RECT& area) noexcept;
    void reportError() noexcept;
    // Runs a handler as an event (see the top), the one path for every
    // handler of the form and its parts; `waits` false drops it while
    // another is under way. It is handed the form it runs on.
    void runHandler(std::function<void(Form&)> handler, bool waits);
    void mouseDown(MouseButton button, WPARAM keys, LPARAM position);
    void paint();
    // The picture, which needs the form loaded.
    KeptPicture& picture();
    const KeptPicture& picture() const;
    // Everything that lives only as long as the window, let go of once
    // the window is gone.
    void forgetWindow() noexcept;
    // The window exists (WM_NCCREATE): it is this form's, numbered and on
    // the list of loaded forms. If its creation fails, WM_NCDESTROY
    // forgets it again.
    void beginLoad(HWND window) noexcept;

    const std::wstring declaredCaption_;
    std::wstring caption_;
    int clientWidth_;
    int clientHeight_;
    FormOptions options_;
    std::vector<FormPart*> parts_;
    CommandButton* defaultButton_ = nullptr;
    CommandButton* cancelButton_ = nullptr;
    bool deleteWhenUnloaded_ = false;
    int entries_ = 0;
    // The number of the load that stands now, unique among every form's
    // loads; 0 while not loaded.
    unsigned long load_ = 0;
    HWND window_ = nullptr;
    // The control that had the focus when the window was last deactivated.
    HWND focused_ = nullptr;
    bool hasPane_ = false;
    // The focus belongs in the pane (also while another window is active),
    // and whether the pane has it now.
    bool inPane_ = false;
    bool paneHasFocus_ = false;
    // Where the focus goes when it leaves the pane.
    HWND paneReturn_ = nullptr;
    RECT cue_{};
    bool hideFocusCues_ = false;
    KeptPicture picture_;
    // The cue over every copy of the picture onto the screen.
    struct CueOverlay final : KeptPicture::Overlay {
        explicit CueOverlay(const Form& form) noexcept : form_(form) {}
        void drawOver(HDC screen, const RECT& copied) const noexcept override { form_.drawCue(screen, copied); }
        const Form& form_;
    } cueOverlay_{*this};
};

// The forms whose window is loaded, in the order they were loaded.
std::vector<Form*> loadedForms();
// Whether any is; asks for nothing, so it cannot fail.
bool anyFormLoaded() noexcept;

// A message loop of our own, for tests (which have no host to run one) and
// for a stand-in host's modal wait: dispatches what is queued now, or keeps
// doing so for a while.
void pumpMessages();
void pumpMessagesFor(std::chrono::milliseconds duration);

}  // namespace platform
