// brisolt-host: the stand-in host program (see HostProgram.h). Exit
// status 0, 1 when the plug-in could not be run (or its registration not
// removed), 2 for bad options.

#include "ConsoleOutput.h"
#include "HostOptions.h"
#include "HostProgram.h"

#include <windows.h>
#include <ole2.h>

int wmain(int argc, wchar_t** argv) {
    host::HostOptions options;
    try {
        options = host::parseOptions(std::vector<std::wstring>(argv + 1, argv + argc));
    } catch (const host::UsageError& error) {
        host::printError(error.text + L" (brisolt-host --help lists the options)");
        return 2;
    } catch (...) {
        host::printError(L"cannot read the options");
        return 2;
    }
    if (options.help) {
        host::printLine(host::usageText());
        return 0;
    }
    // The plug-in's windows may use drag and drop and the clipboard.
    if (const HRESULT hr = OleInitialize(nullptr); FAILED(hr)) {
        host::printError(L"OleInitialize failed: " + host::describe(platform::Error(hr, platform::messageOf(hr))));
        return 1;
    }
    int status = 1;
    try {
        status = options.unregister ? host::unregisterHost() : host::runHost(options);
    } catch (...) {
        host::printError(L"unexpected failure");
    }
    OleUninitialize();
    return status;
}
