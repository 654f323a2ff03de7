#include "HostWindow.h"

#include "ConsoleOutput.h"
#include "error.h"
#include "gdi_owners.h"
#include "window_errors.h"

#include <algorithm>

namespace host {

namespace {

constexpr wchar_t className[] = L"BrisoltStandInHost";
constexpr int configureId = 1;
constexpr UINT firstMessage = WM_APP + 1;

// The layout at 96 dpi, in pixels.
constexpr int width = 440;
constexpr int margin = 10;
constexpr int lineHeight = 18;
constexpr int levelRows = 6;
constexpr int noteRows = 2;
constexpr int barLeft = 70;
constexpr int barWidth = 256;
constexpr int buttonWidth = 90;
constexpr int buttonHeight = 26;
constexpr int notesTop = margin + lineHeight * (static_cast<int>(HostWindow::Line::count) + 1 + levelRows + 1);
constexpr int buttonTop = notesTop + lineHeight * noteRows + margin;
constexpr int height = buttonTop + buttonHeight + margin;

void registerClass(WNDPROC procedure) {
    static const bool registered = [procedure] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = className;
        if (RegisterClassExW(&windowClass) == 0) platform::raiseLastError();
        return true;
    }();
    (void)registered;
}

void reportHandlerError() noexcept {
    try {
        try {
            throw;
        } catch (const platform::Error& error) {
            printError(describe(error));
        } catch (...) {
            printError(L"unexpected failure in the host window");
        }
    } catch (...) {
        // Not even the report could be made.
    }
}

}  // namespace

HostWindow::HostWindow(const std::wstring& title) {
    registerClass(&procedure);
    {
        const platform::unique_window_dc screen(nullptr);
        dpi_ = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
    }
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, scaled(width), scaled(height)};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    window_ = CreateWindowExW(0, className, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) platform::raiseLastError();
    // From here on messages reach this object; until now the defaults served.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    configure_ = CreateWindowExW(0, L"Button", L"Configure", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                 scaled(width - margin - buttonWidth), scaled(buttonTop), scaled(buttonWidth),
                                 scaled(buttonHeight), window_, reinterpret_cast<HMENU>(configureId),
                                 GetModuleHandleW(nullptr), nullptr);
    if (configure_ != nullptr) SendMessageW(configure_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
}

HostWindow::~HostWindow() {
    if (window_ == nullptr) return;
    for (const auto& timer : timers_) KillTimer(window_, timer.first);
    onClosed = nullptr;
    DestroyWindow(window_);
}

int HostWindow::scaled(int pixels) const noexcept { return MulDiv(pixels, dpi_, 96); }

void HostWindow::show() { ShowWindow(window_, SW_SHOWNOACTIVATE); }

void HostWindow::placeBelow(HWND other) {
    RECT above{}, mine{};
    if (!GetWindowRect(other, &above) || !GetWindowRect(window_, &mine)) return;
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    int top = above.bottom + 8;
    if (top + (mine.bottom - mine.top) > screenHeight) top = std::max(0, screenHeight - static_cast<int>(mine.bottom - mine.top));
    SetWindowPos(window_, nullptr, above.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void HostWindow::setLine(Line line, std::wstring text) {
    lines_[static_cast<int>(line)] = std::move(text);
    InvalidateRect(window_, nullptr, FALSE);
}

void HostWindow::setLevel(int channel, LONG level) {
    levels_[channel] = level;
    InvalidateRect(window_, nullptr, FALSE);
}

bool HostWindow::note(const std::wstring& text) {
    if (std::find(notes_.begin(), notes_.end(), text) != notes_.end()) return false;
    notes_.push_back(text);
    InvalidateRect(window_, nullptr, FALSE);
    return true;
}

UINT HostWindow::addMessage(std::function<void(WPARAM, LPARAM)> handler) {
    messages_.push_back(std::move(handler));
    return firstMessage + static_cast<UINT>(messages_.size() - 1);
}

UINT_PTR HostWindow::every(UINT milliseconds, std::function<void()> tick) {
    const UINT_PTR id = nextTimer_++;
    if (SetTimer(window_, id, milliseconds, nullptr) == 0) platform::raiseLastError();
    timers_[id] = std::move(tick);
    return id;
}

void HostWindow::stop(UINT_PTR timer) noexcept {
    KillTimer(window_, timer);
    timers_.erase(timer);
}

LRESULT CALLBACK HostWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    try {
        return self->handle(message, wParam, lParam);
    } catch (...) {
        reportHandlerError();
        return 0;
    }
}

LRESULT HostWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= firstMessage && message < firstMessage + messages_.size()) {
        // A copy: the handler may add messages of its own.
        const auto handler = messages_[message - firstMessage];
        handler(wParam, lParam);
        return 0;
    }
    switch (message) {
    case WM_TIMER:
        if (auto timer = timers_.find(wParam); timer != timers_.end()) {
            const auto tick = timer->second;
            tick();
        }
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == configureId && HIWORD(wParam) == BN_CLICKED && onConfigure) {
            const auto configure = onConfigure;
            configure();
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paintInfo;
        HDC dc = BeginPaint(window_, &paintInfo);
        RECT client{};
        GetClientRect(window_, &client);
        // Drawn off screen and copied at once: the levels change every second.
        {
            const platform::unique_hdc buffer(CreateCompatibleDC(dc));
            const platform::unique_hbitmap bitmap(CreateCompatibleBitmap(dc, client.right, client.bottom));
            const platform::selected_object selected(buffer.get(), bitmap.get());
            paint(buffer.get(), client);
            BitBlt(dc, 0, 0, client.right, client.bottom, buffer.get(), 0, 0, SRCCOPY);
        }
        EndPaint(window_, &paintInfo);
        return 0;
    }
    case WM_PRINTCLIENT: {
        RECT client{};
        GetClientRect(window_, &client);
        paint(reinterpret_cast<HDC>(wParam), client);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_DESTROY: {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        window_ = nullptr;
        if (onClosed) {
            const auto closed = onClosed;
            closed();
        }
        return 0;
    }
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void HostWindow::paint(HDC dc, const RECT& client) {
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    const platform::selected_object font(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    int y = scaled(margin);
    auto text = [&](int x, const std::wstring& line) {
        RECT box{x, y, client.right - scaled(margin), y + scaled(lineHeight)};
        DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &box,
                  DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    };
    for (const auto& line : lines_) {
        text(scaled(margin), line);
        y += scaled(lineHeight);
    }
    text(scaled(margin), levels_.empty() ? L"No DMX channel set yet." : L"DMX channels the plug-in sets:");
    y += scaled(lineHeight);

    int shown = 0;
    const platform::unique_hbrush barBrush(CreateSolidBrush(RGB(255, 176, 0)));
    for (const auto& [channel, level] : levels_) {
        if (shown == levelRows - 1 && levels_.size() > static_cast<size_t>(levelRows)) {
            text(scaled(margin), L"... and " + std::to_wstring(levels_.size() - shown) + L" more channels");
            y += scaled(lineHeight);
            break;
        }
        text(scaled(margin), std::to_wstring(channel));
        RECT frame{scaled(barLeft), y + scaled(3), scaled(barLeft + barWidth), y + scaled(lineHeight - 3)};
        FillRect(dc, &frame, GetSysColorBrush(COLOR_WINDOW));
        FrameRect(dc, &frame, GetSysColorBrush(COLOR_BTNSHADOW));
        const LONG clamped = std::clamp<LONG>(level, 0, 255);
        RECT bar{frame.left + 1, frame.top + 1, frame.left + 1 + MulDiv(frame.right - frame.left - 2, clamped, 255),
                 frame.bottom - 1};
        if (bar.right > bar.left) FillRect(dc, &bar, barBrush.get());
        text(scaled(barLeft + barWidth + 8), std::to_wstring(level));
        y += scaled(lineHeight);
        ++shown;
    }
    y = scaled(notesTop);
    for (size_t i = 0; i < notes_.size() && i < static_cast<size_t>(noteRows); ++i) {
        text(scaled(margin), notes_[i]);
        y += scaled(lineHeight);
    }
}

}  // namespace host
