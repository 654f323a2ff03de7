#include "window_thread.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform {

namespace {

struct Request {
    const std::function<HRESULT()>* body;
    HRESULT result;
    bool taken;
};

std::mutex& requestsLock() {
    static std::mutex lock;
    return lock;
}

std::vector<Request*>& requests() {
    static std::vector<Request*> waiting;
    return waiting;
}

HRESULT run(const std::function<HRESULT()>& body) noexcept {
    try {
        return body();
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace

HRESULT onWindowThread(HWND window, const std::function<HRESULT()>& body, HRESULT gone) noexcept {
    const DWORD owner = GetWindowThreadProcessId(window, nullptr);
    if (owner == 0) return gone;
    if (owner == GetCurrentThreadId()) return run(body);
    Request request{&body, gone, false};
    try {
        const std::lock_guard<std::mutex> hold(requestsLock());
        requests().push_back(&request);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    // Until the window's thread has answered, the request stays ours: the
    // message is sent, not posted.
    SendMessageW(window, windowThreadMessage, 0, reinterpret_cast<LPARAM>(&request));
    const std::lock_guard<std::mutex> hold(requestsLock());
    std::erase(requests(), &request);
    return request.result;
}

LRESULT answerWindowThreadMessage(LPARAM key) noexcept {
    Request* request = nullptr;
    {
        const std::lock_guard<std::mutex> hold(requestsLock());
        const auto& waiting = requests();
        const auto found = std::find(waiting.begin(), waiting.end(), reinterpret_cast<Request*>(key));
        if (found == waiting.end() || (*found)->taken) return 0;
        request = *found;
        request->taken = true;
    }
    request->result = run(*request->body);
    return 1;
}

}  // namespace platform
