#include "screen_reader_hook.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace {

// Reads one byte at a time, so nothing past the newline is taken from the pipe. A closed pipe also
// ends the line, so a process that has ended gives an empty string.
std::string readLine(HANDLE from) {
    std::string line;
    char c = 0;
    DWORD read = 0;
    while (ReadFile(from, &c, 1, &read, nullptr) && read == 1 && c != '\n') line += c;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void writeLine(HANDLE to, const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(to, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::atomic<long> heard{0};
DWORD countedProcess = 0;

void CALLBACK onEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG, LONG, DWORD, DWORD) {
    if ((event != EVENT_OBJECT_VALUECHANGE && event != EVENT_OBJECT_REORDER) || hwnd == nullptr) return;
    DWORD process = 0;
    if (GetWindowThreadProcessId(hwnd, &process) != 0 && process == countedProcess) ++heard;
}

}  // namespace

ScreenReaderHook::ScreenReaderHook() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    platform::unique_handle childIn, childOut;
    if (!CreatePipe(childIn.put(), toIt_.put(), &inherit, 0) || !CreatePipe(fromIt_.put(), childOut.put(), &inherit, 0))
        throw std::runtime_error("no pipes for the screen reader's process");
    // The parent's ends must not be inherited: holding a copy of its own input's write end, the
    // child would not see that input end when stop() closes toIt_.
    SetHandleInformation(toIt_.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromIt_.get(), HANDLE_FLAG_INHERIT, 0);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command =
        L"\"" + std::wstring(self) + L"\" --listen-winevents " + std::to_wstring(GetCurrentProcessId());
    // CreateProcessW may write to its command line, so it gets a mutable, null-terminated buffer.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn.get();
    startup.hStdOutput = childOut.get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION made{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &made))
        throw std::runtime_error("the screen reader's process did not start");
    process_.reset(made.hProcess);
    const platform::unique_handle thread(made.hThread);
    // The child's ends are its own now: its output ends when it does.
    childIn.reset();
    childOut.reset();
    if (readLine(fromIt_.get()) != "listening") {
        // A constructor that throws runs no destructor, so the child is ended here.
        stop();
        throw std::runtime_error("the screen reader's process does not listen");
    }
}

void ScreenReaderHook::stop() noexcept {
    toIt_.reset();
    if (process_ && WaitForSingleObject(process_.get(), 5000) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 1);
}

long ScreenReaderHook::eventsHeard() {
    writeLine(toIt_.get(), "count");
    return std::stol("0" + readLine(fromIt_.get()));
}

int listenToWinEvents(DWORD counted) {
    countedProcess = counted;
    const HWINEVENTHOOK hook =
        SetWinEventHook(EVENT_OBJECT_REORDER, EVENT_OBJECT_VALUECHANGE, nullptr, &onEvent, 0, 0, WINEVENT_OUTOFCONTEXT);
    if (hook == nullptr) return 1;
    const DWORD thread = GetCurrentThreadId();
    // The hook's events come to this thread's queue; its input is read on another.
    std::thread input([thread] {
        const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        for (;;) {
            char c = 0;
            DWORD read = 0;
            std::string line;
            while (ReadFile(in, &c, 1, &read, nullptr) && read == 1 && c != '\n') line += c;
            if (read == 0 && line.empty()) break;
            PostThreadMessageW(thread, WM_APP, 0, 0);
        }
        PostThreadMessageW(thread, WM_QUIT, 0, 0);
    });
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts to it
    std::printf("listening\n");
    std::fflush(stdout);
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_APP && message.hwnd == nullptr) {
            std::printf("%ld\n", heard.load());
            std::fflush(stdout);
        }
        DispatchMessageW(&message);
    }
    input.join();
    UnhookWinEvent(hook);
    return 0;
}

}  // namespace bench
