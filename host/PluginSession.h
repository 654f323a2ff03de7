#pragma once
// One plug-in in the host's hands, from its creation by ProgID to its
// release: Init, PluginName, the module descriptor it fills (its window
// and the message numbers it asks for), Configure, MessageHandle and Term.
// A call that fails throws PluginFailure naming the call, with the
// plug-in's own number and text.

#include "KavrelTypeLib.h"
#include "error.h"

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <string>
#include <vector>

namespace host {

struct PluginFailure {
    std::wstring call;
    platform::Error error;
    // "ModuleInfo failed: 0x80040302 The host refused ModuleAuthor"
    std::wstring text() const;
};

struct ModuleInfo {
    std::wstring name, description, author, windowName;
    std::vector<LONG> messageNumbers;
};

class PluginSession {
public:
    explicit PluginSession(const std::wstring& progId);
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // The server's file as registered for the class, or "" when none is.
    std::wstring fileName() const;

    bool init(const std::wstring& title, const std::wstring& fileName, IDispatch* helper);
    std::wstring pluginName();
    // Keeps the descriptor, its window object and its message numbers.
    const ModuleInfo& readModuleInfo();
    bool wants(LONG message) const;
    bool hasWindow() const noexcept { return window_ != nullptr; }

    LONG messageHandle(LONG message, LONG arg1, LONG arg2);
    bool configure();
    // Show on the window object it handed over, then its handle (read
    // once: reading it loads a window the user may have closed since).
    HWND showWindow();
    // The shown window while it is open, else null.
    HWND windowHandle() const noexcept;

    // Closes the plug-in's window if it is open, calls Term, and lets go
    // of the descriptor, the window object and the plug-in, in that order.
    // Failures are reported, not thrown: the host is on its way out.
    void close() noexcept;

private:
    CLSID clsid_{};
    Microsoft::WRL::ComPtr<IKavrelPlugin> plugin_;
    Microsoft::WRL::ComPtr<_ModuleDescriptor> descriptor_;
    Microsoft::WRL::ComPtr<IDispatch> window_;
    ModuleInfo module_;
    HWND handle_ = nullptr;
};

}  // namespace host
