// The stand-in host program: registers the host's contract library and the
// plug-in, creates the plug-in by its ProgID, hands it a helper and shows
// what it answers.

#include "HostSetup.h"
#include "StandInHost.h"
#include "error.h"
#include "owners.h"

#include <windows.h>
#include <objbase.h>
#include <wrl/client.h>

#include <cstdio>
#include <cwchar>
#include <string>

using Microsoft::WRL::ComPtr;
using platform::check;

namespace {

void printLine(const std::wstring& text) {
    // UTF-8 on standard output, whatever the console's code page.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Options {
    std::wstring progId = L"Brisolt.clsKavrelPlugIn";
};

void usage() {
    printLine(L"usage: brisolt-host [--progid ID]\n"
              L"  --progid ID   the plug-in class to create (default Brisolt.clsKavrelPlugIn)\n"
              L"  --help        this text");
}

int run(const Options& options) {
    const std::wstring folder = host::executableFolder();
    host::registerHostTypeLibrary(folder + L"KavrelTypeLib.tlb");
    host::registerServerDll(folder + L"Brisolt.dll");

    CLSID clsid{};
    check(CLSIDFromProgID(options.progId.c_str(), &clsid));
    ComPtr<IKavrelPlugin> plugin;
    check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&plugin)));

    auto state = std::make_shared<host::HostState>();
    ComPtr<IDispatch> helper;
    check(host::createHelper(state).As(&helper));
    platform::unique_bstr title(L"Brisolt stand-in host"), file(folder + L"Brisolt.dll");
    BSTR titleText = title.get(), fileText = file.get();
    IDispatch* helperRef = helper.Get();
    VARIANT_BOOL initialised = VARIANT_FALSE;
    check(plugin->Init(&titleText, &fileText, &helperRef, &initialised));
    printLine(std::wstring(L"Init: ") + (initialised ? L"True" : L"False"));

    platform::unique_bstr name;
    check(plugin->get_PluginName(name.put()));
    printLine(L"PluginName: " + name.str());
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (argument == L"--help") {
            usage();
            return 0;
        }
        if (argument == L"--progid" && i + 1 < argc) {
            options.progId = argv[++i];
            continue;
        }
        printLine(L"brisolt-host: unknown option " + argument);
        usage();
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    int status = 1;
    try {
        status = run(options);
    } catch (const platform::Error& error) {
        wchar_t code[16];
        std::swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(error.code()));
        printLine(L"brisolt-host: error " + std::wstring(code) + L": " + error.text());
    } catch (...) {
        printLine(L"brisolt-host: unexpected failure");
    }
    CoUninitialize();
    return status;
}
