#include "window_thread.h"

#include "error.h"
#include "owners.h"

#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// The error info a body left, as text. Error info belongs to a thread,
// and an object to its apartment: the caller's thread gets a copy made there.
struct ErrorText {
    bool present = false;
    GUID interfaceId{};
    unique_bstr source;
    unique_bstr description;
    unique_bstr helpFile;
    DWORD helpContext = 0;
};

enum class Stage { waiting, running, done };

struct Request {
    // Its number, which the message carries.
    LPARAM key;
    const std::function<HRESULT()>* body;
    HRESULT result;
    Stage stage;
    ErrorText error;
};

// The thread's error info, taken from it.
ErrorText takeErrorText() noexcept {
    ErrorText text;
    Microsoft::WRL::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return text;
    text.present = true;
    info->GetGUID(&text.interfaceId);
    info->GetSource(text.source.put());
    info->GetDescription(text.description.put());
    info->GetHelpFile(text.helpFile.put());
    info->GetHelpContext(&text.helpContext);
    return text;
}

// The thread's error info becomes a copy of `text`, or none.
void setErrorText(const ErrorText& text) noexcept {
    Microsoft::WRL::ComPtr<ICreateErrorInfo> create;
    Microsoft::WRL::ComPtr<IErrorInfo> info;
    if (text.present && SUCCEEDED(CreateErrorInfo(&create))) {
        create->SetGUID(text.interfaceId);
        create->SetSource(text.source.get());
        create->SetDescription(text.description.get());
        create->SetHelpFile(text.helpFile.get());
        create->SetHelpContext(text.helpContext);
        create.As(&info);
    }
    SetErrorInfo(0, info.Get());
}

std::mutex& requestsLock() {
    static std::mutex lock;
    return lock;
}

std::vector<Request*>& requests() {
    static std::vector<Request*> waiting;
    return waiting;
}

// Told whenever a body has run to its end, for a caller that stopped
// waiting for the message while its body ran.
std::condition_variable& bodyEnded() {
    static std::condition_variable ended;
    return ended;
}

// Never 0, which no request has; wraps only after four billion calls.
LPARAM nextKey() noexcept {
    static std::atomic<unsigned long> last{0};
    unsigned long key = ++last;
    if (key == 0) key = ++last;
    return static_cast<LPARAM>(key);
}

HRESULT run(const std::function<HRESULT()>& body) noexcept {
    try {
        return body();
    } catch (...) {
        return currentExceptionToHresult(GUID_NULL);
    }
}

}  // namespace

HRESULT onWindowThread(HWND window, const std::function<HRESULT()>& body, HRESULT gone, HRESULT busy,
                       std::chrono::milliseconds longest) noexcept {
    const DWORD owner = GetWindowThreadProcessId(window, nullptr);
    if (owner == 0) return gone;
    if (owner == GetCurrentThreadId()) return run(body);
    Request request{nextKey(), &body, gone, Stage::waiting, {}};
    try {
        const std::lock_guard<std::mutex> hold(requestsLock());
        requests().push_back(&request);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    DWORD_PTR ignored = 0;
    const UINT wait = static_cast<UINT>(std::clamp<long long>(longest.count(), 1, 0x7FFFFFFF));
    const bool answered = SendMessageTimeoutW(window, windowThreadMessage, 0, request.key, SMTO_ABORTIFHUNG, wait, &ignored) != 0;
    // Not answered: the thread was too slow (ERROR_TIMEOUT), or the window
    // went meanwhile.
    const bool late = !answered && GetLastError() == ERROR_TIMEOUT;
    {
        // Withdrawn: from here on a late message finds nothing. A body
        // that has begun is ours still, and lives on this stack.
        std::unique_lock<std::mutex> hold(requestsLock());
        std::erase(requests(), &request);
        bodyEnded().wait(hold, [&] { return request.stage != Stage::running; });
    }
    if (request.stage == Stage::waiting) return late ? busy : gone;
    // What the body reported, it reported to us.
    setErrorText(request.error);
    return request.result;
}

LRESULT answerWindowThreadMessage(LPARAM key) noexcept {
    Request* request = nullptr;
    {
        const std::lock_guard<std::mutex> hold(requestsLock());
        const auto& waiting = requests();
        const auto found = std::find_if(waiting.begin(), waiting.end(), [key](const Request* r) { return r->key == key; });
        if (found == waiting.end() || (*found)->stage != Stage::waiting) return 0;
        request = *found;
        request->stage = Stage::running;
    }
    // The window's thread keeps the error info it had.
    Microsoft::WRL::ComPtr<IErrorInfo> own;
    GetErrorInfo(0, &own);
    request->result = run(*request->body);
    request->error = takeErrorText();
    SetErrorInfo(0, own.Get());
    {
        const std::lock_guard<std::mutex> hold(requestsLock());
        request->stage = Stage::done;
    }
    bodyEnded().notify_all();
    return 1;
}

}  // namespace platform
