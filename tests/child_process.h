#pragma once
// A program the test starts and talks to through its standard input and
// output, while this thread's messages go on being handled: the program's
// calls into our objects (COM, window messages) come through them.

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

namespace testing_support {

class ChildProcess {
public:
    explicit ChildProcess(const std::wstring& commandLine);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Stops the program, by its handle, if it still runs.
    ~ChildProcess();

    bool started() const noexcept { return process_ != nullptr; }
    // Its next line of output (without the line end); none when it ends or
    // the time is up first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void writeLine(const std::string& line);
    // Its exit code once it has ended; none when the time is up first.
    std::optional<DWORD> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    HANDLE process_ = nullptr;
    HANDLE output_ = nullptr;
    HANDLE input_ = nullptr;
    std::string buffered_;
};

}  // namespace testing_support
