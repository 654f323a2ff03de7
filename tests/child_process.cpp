/*
 * Starts a program, captures everything it prints and lets a test wait for text or for the exit.
 * The constructor wires up the pipes, starts the child and then a thread that runs readAll(). That
 * thread appends to output_ and finally sets ended_, both under mutex_, and signals changed_ each
 * time. waitFor() and finish() wait on that state, optionally handling window messages meanwhile.
 */
#include "child_process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace testing_support {

using namespace std::chrono_literals;

ChildProcess::ChildProcess(std::wstring commandLine, bool input) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    platform::unique_handle write, childInput;
    if (!CreatePipe(read_.put(), write.put(), &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    // CreatePipe made both ends inheritable, so the parent's end is taken back before the child
    // starts; the child gets only the end it uses.
    SetHandleInformation(read_.get(), HANDLE_FLAG_INHERIT, 0);
    if (input) {
        if (!CreatePipe(childInput.put(), write_.put(), &inherit, 0)) throw std::runtime_error("CreatePipe failed");
        SetHandleInformation(write_.get(), HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input ? childInput.get() : GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write.get();
    startup.hStdError = write.get();
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets this function's own copy. Handle
    // inheritance must be TRUE for the three standard handles to reach the child.
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    write.reset();  // the child's copy is the last one: its exit ends the pipe
    childInput.reset();
    // Thrown before reader_ starts, because destroying a thread that is still joinable would end
    // the whole test program.
    if (!started) throw std::runtime_error("the program did not start");
    process_.reset(process.hProcess);
    thread_.reset(process.hThread);
    reader_ = std::thread([this] { readAll(); });
}

ChildProcess::~ChildProcess() {
    // The child must end before the join: readAll() returns only once the pipe's write end is
    // closed.
    if (running()) TerminateProcess(process_.get(), 99);
    WaitForSingleObject(process_.get(), 10000);
    reader_.join();
}

namespace {

// Handles this thread's messages for a moment, or until `handle` is set.
void pumpAWhile(HANDLE handle) {
    // The 10 ms limit matters because new output does not wake this wait; the caller has to come
    // back and look again.
    MsgWaitForMultipleObjects(1, &handle, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

bool ChildProcess::waitFor(const std::string& text, std::chrono::milliseconds timeout, bool pumping) {
    const auto found = [&] { return output_.find(text) != std::string::npos; };
    if (!pumping) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The wait also stops when the output has ended, so found() is asked once more to tell a
        // match from an end without one.
        return changed_.wait_for(lock, timeout, [&] { return found() || ended_; }) && found();
    }
    for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (found()) return true;
            if (ended_) return false;
        }
        // Called with mutex_ released, so the reader can go on appending and a dispatched message
        // may itself call output().
        pumpAWhile(process_.get());
    }
    return false;
}

void ChildProcess::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(write_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

int ChildProcess::finish(std::chrono::milliseconds timeout, bool pumping) {
    if (pumping) {
        for (const auto end = std::chrono::steady_clock::now() + timeout; running() && std::chrono::steady_clock::now() < end;)
            pumpAWhile(process_.get());
    }
    // After pumping, the timeout is already used up, so a wait of 0 only asks whether the process
    // has ended.
    if (WaitForSingleObject(process_.get(), static_cast<DWORD>(pumping ? 0 : timeout.count())) == WAIT_TIMEOUT) {
        ADD_FAILURE() << "the program did not end by itself; output:\n" << output();
        TerminateProcess(process_.get(), 99);
        WaitForSingleObject(process_.get(), 10000);
    }
    DWORD status = 0;
    GetExitCodeProcess(process_.get(), &status);
    std::unique_lock<std::mutex> lock(mutex_);
    // The process can exit before the reader has taken the last bytes from the pipe, so this waits
    // for ended_, but no longer than 10 seconds.
    changed_.wait_for(lock, 10s, [&] { return ended_; });
    return static_cast<int>(status);
}

std::string ChildProcess::output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
}

std::vector<std::string> ChildProcess::lines(const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream stream(output());
    for (std::string line; std::getline(stream, line);) {
        // getline cuts at '\n' only, so a line ended by "\r\n" still carries its '\r'.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

void ChildProcess::readAll() {
    char buffer[4096];
    DWORD size = 0;
    // The read blocks without holding mutex_, so waiting threads can look at output_ meanwhile. It
    // fails once the last write handle is closed and the pipe is empty.
    while (ReadFile(read_.get(), buffer, sizeof buffer, &size, nullptr) && size != 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buffer, size);
        changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

}  // namespace testing_support
