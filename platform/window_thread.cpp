#include "window_thread.h"

#include "error.h"
#include "owners.h"

#include <wrl/client.h>

#include <algorithm>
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

struct Request {
    const std::function<HRESULT()>* body;
    HRESULT result;
    bool taken;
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

HRESULT run(const std::function<HRESULT()>& body) noexcept {
    try {
        return body();
    } catch (...) {
        return currentExceptionToHresult(GUID_NULL);
    }
}

}  // namespace

HRESULT onWindowThread(HWND window, const std::function<HRESULT()>& body, HRESULT gone) noexcept {
    const DWORD owner = GetWindowThreadProcessId(window, nullptr);
    if (owner == 0) return gone;
    if (owner == GetCurrentThreadId()) return run(body);
    Request request{&body, gone, false, {}};
    try {
        const std::lock_guard<std::mutex> hold(requestsLock());
        requests().push_back(&request);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    // Until the window's thread has answered, the request stays ours: the
    // message is sent, not posted.
    SendMessageW(window, windowThreadMessage, 0, reinterpret_cast<LPARAM>(&request));
    {
        const std::lock_guard<std::mutex> hold(requestsLock());
        std::erase(requests(), &request);
    }
    // What the body reported, it reported to us.
    if (request.taken) setErrorText(request.error);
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
    // The window's thread keeps the error info it had.
    Microsoft::WRL::ComPtr<IErrorInfo> own;
    GetErrorInfo(0, &own);
    request->result = run(*request->body);
    request->error = takeErrorText();
    SetErrorInfo(0, own.Get());
    return 1;
}

}  // namespace platform
