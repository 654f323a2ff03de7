#include "child_process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace testing_support {

using namespace std::chrono_literals;

ChildProcess::ChildProcess(std::wstring commandLine) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    platform::unique_handle write;
    if (!CreatePipe(read_.put(), write.put(), &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(read_.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write.get();
    startup.hStdError = write.get();
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    write.reset();  // the child's copy is the last one: its exit ends the pipe
    if (!started) throw std::runtime_error("the program did not start");
    process_.reset(process.hProcess);
    thread_.reset(process.hThread);
    reader_ = std::thread([this] { readAll(); });
}

ChildProcess::~ChildProcess() {
    if (running()) TerminateProcess(process_.get(), 99);
    WaitForSingleObject(process_.get(), 10000);
    reader_.join();
}

bool ChildProcess::waitFor(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return output_.find(text) != std::string::npos || ended_; }) &&
           output_.find(text) != std::string::npos;
}

int ChildProcess::finish(std::chrono::milliseconds timeout) {
    if (WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) == WAIT_TIMEOUT) {
        ADD_FAILURE() << "the program did not end by itself; output:\n" << output();
        TerminateProcess(process_.get(), 99);
        WaitForSingleObject(process_.get(), 10000);
    }
    DWORD status = 0;
    GetExitCodeProcess(process_.get(), &status);
    std::unique_lock<std::mutex> lock(mutex_);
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
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

void ChildProcess::readAll() {
    char buffer[4096];
    DWORD size = 0;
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
