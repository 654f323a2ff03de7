#pragma once
// A top-level window of the plug-in: a caption, a fixed single border, no
// minimise or maximise button, a client area of a given size in twips and
// a picture kept in a bitmap of that area.
//
// The Form object outlives its window. load() creates the window hidden,
// with its controls and a fresh picture, and runs onLoad(); unload() (or
// the close box) destroys all of that, and the next load() starts again
// from the declared state. The message loop is the host's; we run none.
//
// Every handler (mouse, click, tick) runs inside the window procedure's
// catch-all: an exception thrown there never leaves the window procedure
// but is handed to onError(), whose default ignores it.

#include "error.h"
#include "gdi_owners.h"
#include "twips.h"

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace platform {

class Form;

// A piece of a form's window declared as a member of the form (a button,
// a timer): created at each load in declaration order, gone at unload.
class FormPart {
public:
    FormPart(const FormPart&) = delete;
    FormPart& operator=(const FormPart&) = delete;

    Form& form() const noexcept { return form_; }

protected:
    explicit FormPart(Form& form);
    virtual ~FormPart();

private:
    friend class Form;
    // The form's window exists; id is unique among the form's parts.
    virtual void create(UINT id) = 0;
    // The form's window and everything in it is gone.
    virtual void forget() noexcept = 0;
    // WM_COMMAND and WM_TIMER are offered to each part until one takes it.
    virtual bool receive(UINT message, WPARAM wParam, LPARAM lParam) = 0;

    Form& form_;
};

enum class MouseButton { left = 1, right = 2, middle = 4 };

// The keys held at a mouse press, as bits of the shift argument.
enum ShiftKeys : int { shiftKey = 1, controlKey = 2, altKey = 4 };

class Form {
public:
    // The client area's size in twips.
    Form(std::wstring caption, int clientWidth, int clientHeight);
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
    bool visible() const noexcept;
    HWND hwnd() const noexcept { return window_; }

    // The picture, in twips, each shape solid, one pixel wide, in one
    // colour. A shape from (x1, y1) to (x2, y2), in either order, covers
    // the pixel columns toPixelsX(x1)..toPixelsX(x2) and the rows
    // toPixelsY(y1)..toPixelsY(y2), both ends included: a box's outline
    // runs through both corners, a filled box fills that same rectangle,
    // a line includes both end pixels. So boxes that meet at a coordinate
    // share that pixel row or column. Drawing needs the form loaded; a
    // hidden form's picture changes all the same.
    void line(int x1, int y1, int x2, int y2, COLORREF color);
    void box(int x1, int y1, int x2, int y2, COLORREF color);
    void filledBox(int x1, int y1, int x2, int y2, COLORREF color);

    // One pixel of the picture; CLR_INVALID outside it.
    COLORREF pixel(int x, int y) const;

    int toPixelsX(int twips) const noexcept { return twipsToPixels(twips, displayDpi().x); }
    int toPixelsY(int twips) const noexcept { return twipsToPixels(twips, displayDpi().y); }

protected:
    virtual void onLoad() {}
    // x and y are in twips.
    virtual void onMouseDown(MouseButton button, int shift, float x, float y) {}
    // An exception from a handler; not an Error arrives as E_OUTOFMEMORY
    // or E_UNEXPECTED. What this throws in turn is dropped.
    virtual void onError(const Error& error) {}

private:
    friend class FormPart;

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void reportError() noexcept;
    void mouseDown(MouseButton button, WPARAM keys, LPARAM position);
    void paint();
    HDC picture() const;
    RECT pixelRect(int x1, int y1, int x2, int y2) const noexcept;
    void createPicture(int width, int height);
    // Everything that lives only as long as the window, let go of once
    // the window is gone.
    void forgetWindow() noexcept;

    std::wstring caption_;
    int clientWidth_;
    int clientHeight_;
    std::vector<FormPart*> parts_;
    HWND window_ = nullptr;
    // The bitmap outlives the DC that holds it (members go in reverse).
    unique_hbitmap bitmap_;
    unique_hdc pictureDc_;
};

// The forms whose window is loaded, in the order they were loaded.
std::vector<Form*> loadedForms();

// For tests, which have no host to run the message loop: dispatches what
// is queued now, or keeps doing so for a while.
void pumpMessages();
void pumpMessagesFor(std::chrono::milliseconds duration);

}  // namespace platform
