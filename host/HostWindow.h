#pragma once
// The stand-in host's own window: what it runs and where the output goes,
// the level of each DMX channel the plug-in drives, updated as the levels
// change, what the host ignored (each said once), and a Configure button.
// It also carries the host's timers and socket messages, so that all of
// them run on the one thread the plug-in lives on. Every handler runs
// inside the window procedure's catch-all; an error is reported on
// standard error and the host goes on.

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace host {

class HostWindow {
public:
    explicit HostWindow(const std::wstring& title);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND hwnd() const noexcept { return window_; }
    void show();
    // Out of the way of another window, below it where the screen allows.
    void placeBelow(HWND other);

    enum class Line { plugin, output, input, count };
    void setLine(Line line, std::wstring text);
    void setLevel(int channel, LONG level);
    // Whether the note is new; a repeated note is not shown again.
    bool note(const std::wstring& text);

    // A message of its own (WM_APP and up) and the handler it runs.
    UINT addMessage(std::function<void(WPARAM, LPARAM)> handler);
    UINT_PTR every(UINT milliseconds, std::function<void()> tick);
    void stop(UINT_PTR timer) noexcept;

    std::function<void()> onConfigure;
    // The window is gone (closed by the user or destroyed).
    std::function<void()> onClosed;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void paint(HDC dc, const RECT& client);
    int scaled(int pixels) const noexcept;

    HWND window_ = nullptr;
    HWND configure_ = nullptr;
    HFONT font_ = nullptr;
    int dpi_ = 96;
    std::wstring lines_[static_cast<int>(Line::count)];
    std::map<int, LONG> levels_;
    std::vector<std::wstring> notes_;
    std::vector<std::function<void(WPARAM, LPARAM)>> messages_;
    std::map<UINT_PTR, std::function<void()>> timers_;
    UINT_PTR nextTimer_ = 1;
};

}  // namespace host
