#include "child_process.h"

#include <vector>

namespace testing_support {

namespace {

// Handles this thread's messages for a moment, or until `handle` is set.
void pumpAWhile(HANDLE handle) {
    MsgWaitForMultipleObjects(handle != nullptr ? 1 : 0, &handle, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::wstring& commandLine) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childOutput = nullptr, childInput = nullptr;
    if (!CreatePipe(&output_, &childOutput, &inherit, 0) || !CreatePipe(&childInput, &input_, &inherit, 0)) return;
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = childOutput;
    startup.hStdInput = childInput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION made{};
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &made)) {
        process_ = made.hProcess;
        CloseHandle(made.hThread);
    }
    CloseHandle(childOutput);
    CloseHandle(childInput);
}

ChildProcess::~ChildProcess() {
    if (process_ != nullptr) {
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 5000);
        CloseHandle(process_);
    }
    if (output_ != nullptr) CloseHandle(output_);
    if (input_ != nullptr) CloseHandle(input_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const size_t at = buffered_.find('\n'); at != std::string::npos) {
            std::string line = buffered_.substr(0, at);
            buffered_.erase(0, at + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        DWORD available = 0;
        if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) return std::nullopt;  // it has ended
        if (available > 0) {
            std::string chunk(available, '\0');
            DWORD read = 0;
            if (!ReadFile(output_, chunk.data(), available, &read, nullptr)) return std::nullopt;
            buffered_.append(chunk, 0, read);
            continue;
        }
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        pumpAWhile(nullptr);
    }
}

void ChildProcess::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(input_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::optional<DWORD> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        pumpAWhile(process_);
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

}  // namespace testing_support
