// The least an in-process server needs to do what the plug-in does at a
// cold start: one class whose object, asked by name, shows a window of the
// running light's size with its four buttons and its empty grid, painted
// from a kept picture. The floor for loading a DLL and for a cold start.

#include "grid_picture.h"

#include <windows.h>
#include <oaidl.h>

#include <new>  // placement new only: no C++ runtime in this DLL

namespace {

// {5d1c7d0e-8a55-4c3e-9a36-2f4f6b1f7a01}: the benchmark registers it.
const CLSID minimalClass = {0x5d1c7d0e, 0x8a55, 0x4c3e, {0x9a, 0x36, 0x2f, 0x4f, 0x6b, 0x1f, 0x7a, 0x01}};
// show() registers this name under the DLL's own handle and the last Release unregisters it.
// Windows keeps a DLL's window class after the DLL is unloaded, so a leftover one would point at a
// procedure that is gone.
constexpr wchar_t windowClass[] = L"BrisoltBenchMinimal";
// GetIDsOfNames hands out these two numbers and Invoke switches on them.
constexpr DISPID idShow = 1, idHwnd = 2;

HINSTANCE module = nullptr;
LONG objects = 0;
// Counts LockServer calls and references to the factory alike, since Factory::AddRef and Release
// move this same number.
LONG locks = 0;

// A window and its COM object in one. Nothing is drawn at creation: the first Show builds the
// picture, the window and the buttons, and painting afterwards only copies from the picture. The
// object owns the window, which points back to it through its user data.
class MinimalWindow final : public IDispatch {
public:
    MinimalWindow() { InterlockedIncrement(&objects); }

    // The result is cleared first, so a refused interface leaves the caller with null and no
    // reference taken.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch)) return E_NOINTERFACE;
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    // A plain increment is enough because the benchmark registers the class as Apartment: calls
    // arrive on the thread that created the object.
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG left = --references_;
        if (left == 0) {
            // The window goes first: DestroyWindow sends WM_NCDESTROY before it returns, and
            // procedure() then still writes to this object. The class can be unregistered only
            // once no window of it is left.
            if (window_ != nullptr) DestroyWindow(window_);
            UnregisterClassW(windowClass, module);
            // Undoes CreateInstance's placement new and HeapAlloc as two separate steps. After
            // HeapFree no member may be touched, so the count returned is a local.
            this->~MinimalWindow();
            HeapFree(GetProcessHeap(), 0, this);
            InterlockedDecrement(&objects);
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept override {
        if (info != nullptr) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    // Takes one name a call, in any letter case: "HWND" and "hwnd" both give 2, while a count of 2
    // is refused with E_INVALIDARG.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept override {
        if (names == nullptr || ids == nullptr || count != 1 || names[0] == nullptr) return E_INVALIDARG;
        if (_wcsicmp(names[0], L"Show") == 0) return *ids = idShow, S_OK;
        if (_wcsicmp(names[0], L"hWnd") == 0) return *ids = idHwnd, S_OK;
        *ids = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    // The call's flags and arguments are not looked at, so Show runs however it is invoked. Its
    // result stays VT_EMPTY.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                     UINT*) noexcept override {
        if (result != nullptr) VariantInit(result);
        switch (member) {
        case idShow:
            return show();
        case idHwnd:
            // A window handle has 32 significant bits, so a LONG carries it whole. Before the
            // first Show the answer is 0.
            if (result != nullptr) {
                V_VT(result) = VT_I4;
                V_I4(result) = static_cast<LONG>(reinterpret_cast<LONG_PTR>(window_));
            }
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    ~MinimalWindow() {
        // The DC goes before the bitmap, because GDI does not delete a bitmap that is still
        // selected into a DC.
        if (picture_ != nullptr) DeleteDC(picture_);
        if (bitmap_ != nullptr) DeleteObject(bitmap_);
    }

    HRESULT show() noexcept {
        if (window_ != nullptr) return ShowWindow(window_, SW_SHOW), S_OK;
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = &MinimalWindow::procedure;
        type.hInstance = module;
        type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        type.lpszClassName = windowClass;
        // A class that is already there counts as success: a second object in the same process
        // shares it.
        if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return E_FAIL;
        const HDC screen = GetDC(nullptr);
        const int dpiX = GetDeviceCaps(screen, LOGPIXELSX), dpiY = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        // An inch has 1440 twips, so at 96 dpi 3000 twips become 200 pixels.
        width_ = MulDiv(bench::clientWidthTwips, dpiX, 1440);
        height_ = MulDiv(bench::clientHeightTwips, dpiY, 1440);
        BITMAPINFO info{};
        // The negative height puts row 0 at the top, so pixel (x, y) is at y * width_ + x. At 32
        // bits a row needs no padding.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width_, -height_, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        picture_ = CreateCompatibleDC(nullptr);
        if (bitmap_ == nullptr || picture_ == nullptr) return E_OUTOFMEMORY;
        SelectObject(picture_, bitmap_);
        auto* pixels = static_cast<DWORD*>(bits);
        for (int i = 0; i < width_ * height_; ++i) pixels[i] = 0xC0C0C0;
        bench::GridPicture(pixels, width_, height_, dpiX, dpiY).emptyGrid();
        // CreateWindowExW wants the outer size. With borders of 3 pixels, left becomes -3 and
        // right width_ + 3, so the width passed is width_ + 6 and the client area still fits the
        // picture.
        RECT outer{0, 0, width_, height_};
        AdjustWindowRectEx(&outer, bench::formStyle, FALSE, 0);
        window_ = CreateWindowExW(0, windowClass, L"Brisolt", bench::formStyle, 600, 300, outer.right - outer.left,
                                  outer.bottom - outer.top, nullptr, nullptr, module, this);
        if (window_ == nullptr) return E_FAIL;
        for (const bench::ButtonPlace& place : bench::buttonPlaces) {
            // Both edges are scaled and then subtracted, so neighbours meet. At 96 dpi, left 100
            // and width 100 give edges 7 and 13, a width of 6; the width scaled alone would give 7
            // and overlap a button that starts at 200.
            const int left = MulDiv(place.left, dpiX, 1440), right = MulDiv(place.left + place.width, dpiX, 1440);
            const int top = MulDiv(place.top, dpiY, 1440), bottom = MulDiv(place.top + place.height, dpiY, 1440);
            const HWND button = CreateWindowExW(0, L"BUTTON", place.caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                                left, top, right - left, bottom - top, window_, nullptr, module,
                                                nullptr);
            SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        }
        ShowWindow(window_, SW_SHOW);
        return S_OK;
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<MinimalWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Messages that arrive before WM_NCCREATE find no object yet and take the default path.
        if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
        switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC screen = BeginPaint(window, &paint);
            const RECT& a = paint.rcPaint;
            // Picture and client area share one origin and size, so the rectangle to repaint is
            // also the rectangle to copy.
            BitBlt(screen, a.left, a.top, a.right - a.left, a.bottom - a.top, self->picture_, a.left, a.top, SRCCOPY);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_ERASEBKGND:
            // Claims the background as erased: the copy in WM_PAINT covers it, and erasing first
            // would flicker.
            return 1;
        case WM_NCDESTROY:
            // However the window ends, Release must not destroy it a second time.
            self->window_ = nullptr;
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    // Starts at 1 for CreateInstance, which gives that reference back once QueryInterface has
    // added the caller's.
    ULONG references_ = 1;
    HWND window_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HDC picture_ = nullptr;
    int width_ = 0, height_ = 0;
};

// One static object that is never freed. Its references hold the DLL through locks, and the 2 and
// 1 it returns are constants, not a count.
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override {
        InterlockedIncrement(&locks);
        return 2;
    }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        InterlockedDecrement(&locks);
        return 1;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(MinimalWindow));
        if (memory == nullptr) return E_OUTOFMEMORY;
        auto* created = new (memory) MinimalWindow;
        const HRESULT hr = created->QueryInterface(riid, object);
        // After a successful QueryInterface this leaves the caller's single reference. After a
        // refused one the count falls from 1 to 0, and the object is destroyed here.
        created->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override {
        if (lock)
            InterlockedIncrement(&locks);
        else
            InterlockedDecrement(&locks);
        return S_OK;
    }
};

Factory factory;

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(clsid, minimalClass)) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(riid, object);
}

// CoFreeUnusedLibrariesEx asks this before it unloads the DLL, so a window object, a factory
// reference or a server lock each keep it loaded.
HRESULT STDAPICALLTYPE DllCanUnloadNow() { return objects == 0 && locks == 0 ? S_OK : S_FALSE; }

}  // extern "C"
