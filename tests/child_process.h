#pragma once
// A program the test starts, its standard output and error on one pipe,
// read by a thread as it comes. Killed (it alone) if a test leaves it
// running.

#include "owners.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class ChildProcess {
public:
    // Throws std::runtime_error when it cannot be started. With `input`,
    // its standard input is a pipe that writeLine() writes to.
    explicit ChildProcess(std::wstring commandLine, bool input = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    HANDLE handle() const { return process_.get(); }
    bool running() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

    // Until the output holds `text`; false when it ended or time ran out.
    // `pumping`: this thread's messages are handled meanwhile, for a
    // program that calls into this thread's objects (COM, window messages).
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout, bool pumping = false);

    // The exit status, once all its output is read; it is killed (status
    // 99, and the test fails) when it outlives the timeout.
    int finish(std::chrono::milliseconds timeout, bool pumping = false);

    void writeLine(const std::string& line);

    std::string output();
    // The lines of the output that begin with `prefix`, without their ends.
    std::vector<std::string> lines(const std::string& prefix = "");

private:
    void readAll();

    platform::unique_handle process_;
    platform::unique_handle thread_;
    platform::unique_handle read_;
    platform::unique_handle write_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    bool ended_ = false;
};

}  // namespace testing_support
