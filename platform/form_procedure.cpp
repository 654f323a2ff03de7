#include "form.h"

#include "events.h"
#include "form_windows.h"
#include "twips.h"
#include "window_thread.h"

#include <windowsx.h>

#include <new>

namespace platform {

LRESULT CALLBACK Form::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    Form* form = nullptr;
    if (message == WM_NCCREATE) {
        form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        form->beginLoad(window);
    } else {
        form = reinterpret_cast<Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    const Entry entry(*form);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        form->forgetWindow();
        return DefWindowProcW(window, message, wParam, lParam);
    }
    try {
        return form->handle(window, message, wParam, lParam);
    } catch (...) {
        form->reportError();
        return 0;
    }
}

LRESULT Form::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;  // the picture covers the whole client area
    case WM_PRINTCLIENT:
        // Whoever asks (a screenshot, a test) gets the kept picture, also
        // of a hidden or covered window.
        picture_.copyTo(reinterpret_cast<HDC>(wParam), {0, 0, toPixelsX(clientWidth_), toPixelsY(clientHeight_)});
        return 0;
    case WM_CLOSE:
        unload();
        return 0;
    case WM_ACTIVATE:
        // The focus is still on the control that is losing it.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus != nullptr && IsChild(window_, focus)) focused_ = focus;
            break;
        }
        if (HIWORD(wParam) != 0) break;  // minimised: no focus, as the system gives none
        // Straight to where it belongs, as a dialog gives it: not first to
        // the form, which would pass it on.
        if (inPane_ || !focusControl()) SetFocus(window_);
        return 0;
    case WM_SETFOCUS:
        if (inPane_) {
            focusChanged(true, reinterpret_cast<HWND>(wParam));
            return 0;
        }
        focusControl();
        return 0;
    case WM_KILLFOCUS:
        focusChanged(false, reinterpret_cast<HWND>(wParam));
        break;
    case WM_KEYDOWN:
        if (paneHasFocus_ && paneKey(wParam)) return 0;
        if (pressKey(wParam, lParam)) return 0;
        break;
    case WM_GETDLGCODE:
        if (paneHasFocus_) return paneDialogCode(reinterpret_cast<const MSG*>(lParam));
        break;
    case WM_UPDATEUISTATE: {
        const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
        updateUiState(wParam);
        return result;
    }
    case WM_SETTINGCHANGE:
        settingChanged(wParam);
        break;
    case WM_GETOBJECT: {
        LRESULT result = 0;
        if (onGetObject(wParam, lParam, result)) return result;
        break;
    }
    case WM_DESTROY:
        onUnloading();
        break;
    case windowThreadMessage:
        return answerWindowThreadMessage(lParam);
    case WM_CTLCOLORSTATIC:
    case WM_DRAWITEM:
        for (FormPart* part : parts_) {
            LRESULT result = 0;
            if (part->answer(message, wParam, lParam, result)) return result;
        }
        break;
    case WM_LBUTTONDOWN:
        mouseDown(MouseButton::left, wParam, lParam);
        return 0;
    case WM_RBUTTONDOWN:
        mouseDown(MouseButton::right, wParam, lParam);
        return 0;
    case WM_MBUTTONDOWN:
        mouseDown(MouseButton::middle, wParam, lParam);
        return 0;
    case WM_COMMAND:
    case WM_TIMER:
        for (FormPart* part : parts_)
            if (part->receive(message, wParam, lParam)) return 0;
        break;
    case runDeferredEventsMessage:
        runDeferredEvents();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void Form::reportError() noexcept {
    try {
        try {
            throw;
        } catch (const Error& error) {
            onError(error);
        } catch (const std::bad_alloc&) {
            onError(Error(E_OUTOFMEMORY, L"Out of memory"));
        } catch (...) {
            onError(Error(E_UNEXPECTED, messageOf(E_UNEXPECTED)));
        }
    } catch (...) {
        // An error while reporting one has nowhere left to go.
    }
}

void Form::mouseDown(MouseButton button, WPARAM keys, LPARAM position) {
    int shift = 0;
    if (keys & MK_SHIFT) shift |= shiftKey;
    if (keys & MK_CONTROL) shift |= controlKey;
    if (GetKeyState(VK_MENU) < 0) shift |= altKey;
    const float x = picture_.twipsAtColumn(GET_X_LPARAM(position)), y = picture_.twipsAtRow(GET_Y_LPARAM(position));
    runHandler([button, shift, x, y](Form& form) { form.onMouseDown(button, shift, x, y); }, true);
}

void Form::runHandler(std::function<void(Form&)> handler, bool waits) {
    runDeferredEvents();  // those that came first go first
    if (eventUnderWay()) {
        if (!waits) return;
        deferEvent(window_, [load = thisLoad(), handler = std::move(handler)] {
            // Only into the load it came to; the form may even be gone.
            Form* form = load.form();
            if (form == nullptr) return;
            const Entry entry(*form);
            countEntry(nullptr);
            try {
                handler(*form);
            } catch (...) {
                form->reportError();
            }
        });
        return;
    }
    // The failure is reported inside the event: a message box it brings
    // up is part of it.
    const EventUnderWay event;
    countEntry(nullptr);
    try {
        handler(*this);
    } catch (...) {
        reportError();
    }
}

}  // namespace platform
