#include "PluginSession.h"

#include "ConsoleOutput.h"
#include "late_bound.h"
#include "owners.h"

#include <algorithm>

namespace host {

using Microsoft::WRL::ComPtr;
using platform::check;
using platform::checkCall;

std::wstring PluginFailure::text() const { return call + L" failed: " + describe(error); }

namespace {

template <class Body>
auto attempt(const wchar_t* call, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const platform::Error& error) {
        throw PluginFailure{call, error};
    } catch (const std::bad_alloc&) {
        throw PluginFailure{call, platform::Error(E_OUTOFMEMORY, platform::messageOf(E_OUTOFMEMORY))};
    }
}

std::wstring text(_ModuleDescriptor* descriptor, HRESULT (STDMETHODCALLTYPE _ModuleDescriptor::*getter)(BSTR*)) {
    platform::unique_bstr value;
    checkCall([&] { return (descriptor->*getter)(value.put()); });
    return value.str();
}

LONG number(VARIANT& value) {
    platform::unique_variant converted;
    check(VariantChangeType(&converted, &value, 0, VT_I4));
    return V_I4(&converted);
}

}  // namespace

PluginSession::PluginSession(const std::wstring& progId) {
    attempt((L"creating " + progId).c_str(), [&] { check(CLSIDFromProgID(progId.c_str(), &clsid_)); });
    // A server that cannot be loaded is named by its file.
    const std::wstring file = fileName();
    attempt((L"creating " + progId + (file.empty() ? L"" : L" from " + file)).c_str(), [&] {
        checkCall([&] { return CoCreateInstance(clsid_, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&plugin_)); });
    });
}

PluginSession::~PluginSession() { close(); }

std::wstring PluginSession::fileName() const {
    wchar_t clsid[40] = {};
    StringFromGUID2(clsid_, clsid, 40);
    platform::unique_hkey key;
    const std::wstring path = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return {};
    wchar_t file[MAX_PATH + 1] = {};
    DWORD size = sizeof file - sizeof(wchar_t), type = 0;
    if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(file), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    return file;
}

bool PluginSession::init(const std::wstring& title, const std::wstring& fileName, IDispatch* helper) {
    return attempt(L"Init", [&] {
        // In-out arguments: what comes back is ours to free, whatever it is.
        platform::unique_bstr titleText(title), fileText(fileName);
        BSTR titleArgument = titleText.release(), fileArgument = fileText.release();
        IDispatch* helperArgument = helper;
        if (helperArgument) helperArgument->AddRef();
        VARIANT_BOOL result = VARIANT_FALSE;
        SetErrorInfo(0, nullptr);
        const HRESULT hr = plugin_->Init(&titleArgument, &fileArgument, &helperArgument, &result);
        titleText.reset(titleArgument);
        fileText.reset(fileArgument);
        if (helperArgument) helperArgument->Release();
        if (FAILED(hr)) platform::raiseReportedFailure(hr);
        return result != VARIANT_FALSE;
    });
}

std::wstring PluginSession::pluginName() {
    return attempt(L"PluginName", [&] {
        platform::unique_bstr name;
        checkCall([&] { return plugin_->get_PluginName(name.put()); });
        return name.str();
    });
}

const ModuleInfo& PluginSession::readModuleInfo() {
    attempt(L"ModuleInfo", [&] {
        ComPtr<IKavrelModule> module;
        check(plugin_.As(&module));
        ComPtr<_ModuleDescriptor> descriptor;
        checkCall([&] { return module->get_ModuleInfo(&descriptor); });
        if (!descriptor) platform::runtime::raiseObjectNotSet();
        descriptor_ = descriptor;
    });
    attempt(L"reading the module descriptor", [&] {
        _ModuleDescriptor* d = descriptor_.Get();
        module_.name = text(d, &_ModuleDescriptor::get_ModuleName);
        module_.description = text(d, &_ModuleDescriptor::get_ModuleDescription);
        module_.author = text(d, &_ModuleDescriptor::get_ModuleAuthor);
        module_.windowName = text(d, &_ModuleDescriptor::get_WindowName);
        checkCall([&] { return d->get_Window(&window_); });
        // By name: a collection is reached only through its members.
        ComPtr<IDispatch> numbers;
        checkCall([&] { return d->get_MessageNumbers(&numbers); });
        module_.messageNumbers.clear();
        if (!numbers) return;
        platform::unique_variant count = platform::getProperty(numbers.Get(), L"Count");
        const LONG items = number(count);
        for (LONG i = 1; i <= items; ++i) {
            platform::unique_variant item =
                platform::invokeByName(numbers.Get(), L"Item", DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                         {platform::variantI4(i)});
            module_.messageNumbers.push_back(number(item));
        }
    });
    return module_;
}

bool PluginSession::wants(LONG message) const {
    return std::find(module_.messageNumbers.begin(), module_.messageNumbers.end(), message) !=
           module_.messageNumbers.end();
}

LONG PluginSession::messageHandle(LONG message, LONG arg1, LONG arg2) {
    return attempt(L"MessageHandle", [&] {
        LONG result = 0;
        checkCall([&] { return plugin_->MessageHandle(&message, &arg1, &arg2, &result); });
        return result;
    });
}

bool PluginSession::configure() {
    return attempt(L"Configure", [&] {
        VARIANT_BOOL result = VARIANT_FALSE;
        checkCall([&] { return plugin_->Configure(&result); });
        return result != VARIANT_FALSE;
    });
}

HWND PluginSession::showWindow() {
    attempt(L"Window.Show", [&] { platform::callMethod(window_.Get(), L"Show"); });
    return attempt(L"Window.hWnd", [&] {
        platform::unique_variant handle = platform::getProperty(window_.Get(), L"hWnd");
        handle_ = reinterpret_cast<HWND>(static_cast<LONG_PTR>(number(handle)));
        return handle_;
    });
}

HWND PluginSession::windowHandle() const noexcept {
    return handle_ != nullptr && IsWindow(handle_) && GetWindowThreadProcessId(handle_, nullptr) == GetCurrentThreadId()
               ? handle_
               : nullptr;
}

void PluginSession::close() noexcept {
    if (!plugin_) return;
    // As the host's own shutdown closes its tool windows: the window's
    // timer stops and nothing of the plug-in runs any more.
    if (HWND handle = windowHandle()) SendMessageW(handle, WM_CLOSE, 0, 0);
    VARIANT_BOOL terminated = VARIANT_FALSE;
    try {
        try {
            checkCall([&] { return plugin_->Term(&terminated); });
        } catch (const platform::Error& error) {
            printError(PluginFailure{L"Term", error}.text());
        }
    } catch (...) {
        // Nowhere left to report it.
    }
    descriptor_.Reset();
    window_.Reset();
    plugin_.Reset();
}

}  // namespace host
