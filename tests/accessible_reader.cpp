// accessible_reader: what a screen reader in another process reads of a
// window, one line per thing read, for the accessibility tests.
//   accessible_reader cells HWND ID...   the grid (the client's first child) and those cells
//   accessible_reader events HWND COUNT [MS]  "ready", then up to COUNT reorder, focus and value events of
//                                        the grid in windows of HWND's class, for up to MS milliseconds
//   accessible_reader uia HWND           the grid and cells through UI Automation's nodes
//   accessible_reader hold HWND          "held", then after a line on standard input the call's result

#include "accessible_description.h"
#include "uia_client.h"

#include <windows.h>
#include <objbase.h>
#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

void say(const std::wstring& line) {
    // UTF-8 would be kinder, but every text read here is ASCII.
    std::string narrow(line.begin(), line.end());
    std::printf("%s\n", narrow.c_str());
    std::fflush(stdout);
}

IAccessible* clientOf(HWND window) {
    IAccessible* client = nullptr;
    const HRESULT hr = AccessibleObjectFromWindow(window, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&client));
    if (FAILED(hr)) say(L"no client object: " + std::to_wstring(hr));
    return client;
}

IAccessible* gridOf(IAccessible* client) {
    VARIANT first;
    V_VT(&first) = VT_I4;
    V_I4(&first) = 1;
    IDispatch* child = nullptr;
    IAccessible* grid = nullptr;
    if (SUCCEEDED(client->get_accChild(first, &child)) && child != nullptr) {
        child->QueryInterface(IID_PPV_ARGS(&grid));
        child->Release();
    }
    return grid;
}

int cells(HWND window, int count, wchar_t** ids) {
    IAccessible* client = clientOf(window);
    if (client == nullptr) return 1;
    IAccessible* grid = gridOf(client);
    if (grid == nullptr) {
        say(L"no grid");
        return 1;
    }
    say(L"grid " + testing_support::describeAccessible(grid, CHILDID_SELF));
    for (int i = 0; i < count; ++i) {
        const LONG id = std::wcstol(ids[i], nullptr, 10);
        say(L"cell " + std::to_wstring(id) + L" " + testing_support::describeAccessible(grid, id));
    }
    grid->Release();
    client->Release();
    return 0;
}

// The grid's events, of any window of the watched window's class (the
// window a load makes is a new one), object 1.
std::wstring watchedClass;
int wanted = 0, seen = 0;

void CALLBACK onEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (object != 1 || watchedClass != name || seen >= wanted) return;
    ++seen;
    const wchar_t* kind = event == EVENT_OBJECT_FOCUS ? L"focus" : event == EVENT_OBJECT_REORDER ? L"reorder" : L"value";
    say(std::wstring(L"event ") + kind + L" " + testing_support::describeEvent(window, object, child));
}

int events(HWND window, int count, DWORD longest) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    watchedClass = name;
    wanted = count;
    // Every process's events, as a screen reader asks for them.
    const HWINEVENTHOOK hook =
        SetWinEventHook(EVENT_OBJECT_REORDER, EVENT_OBJECT_VALUECHANGE, nullptr, &onEvent, 0, 0, WINEVENT_OUTOFCONTEXT);
    if (hook == nullptr) {
        say(L"no hook");
        return 1;
    }
    say(L"ready");
    const DWORD end = GetTickCount() + longest;
    MSG message;
    while (seen < wanted && static_cast<int>(end - GetTickCount()) > 0) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    UnhookWinEvent(hook);
    say(L"done " + std::to_wstring(seen));
    return 0;
}

int automation(HWND window) {
    namespace uia = testing_support::uia;
    HRESULT hr = S_OK;
    const uia::Node root = uia::nodeFromHandle(window, &hr);
    if (root == nullptr) {
        say(L"no node: " + std::to_wstring(hr));
        return 1;
    }
    const uia::Node grid = uia::navigate(root, uia::firstChild);
    say(L"grid " + uia::describe(grid));
    const uia::Node first = uia::navigate(grid, uia::firstChild);
    say(L"first " + uia::describe(first));
    const uia::Node next = uia::navigate(first, uia::nextSibling);
    say(L"next " + uia::describe(next));
    const uia::Node last = uia::navigate(grid, uia::lastChild);
    say(L"last " + uia::describe(last));
    const uia::Node after = uia::navigate(last, uia::nextSibling);
    say(L"after last " + uia::describe(after));
    const uia::Node parent = uia::navigate(last, uia::parent);
    say(L"parent " + uia::describe(parent));
    for (uia::Node node : {root, grid, first, next, last, after, parent}) uia::release(node);
    return 0;
}

int hold(HWND window) {
    IAccessible* client = clientOf(window);
    if (client == nullptr) return 1;
    IAccessible* grid = gridOf(client);
    say(L"held");
    char line[16];
    if (std::fgets(line, sizeof line, stdin) == nullptr) return 1;
    LONG count = 0;
    say(L"after " + std::to_wstring(client->get_accChildCount(&count)) + L" " +
        (grid != nullptr ? testing_support::describeAccessible(grid, 1) : L"(no grid)"));
    if (grid != nullptr) grid->Release();
    client->Release();
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: accessible_reader cells|events|uia|hold HWND ...\n", stderr);
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, std::wcscmp(argv[1], L"uia") == 0 ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED)))
        return 1;
    const HWND window = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstol(argv[2], nullptr, 0)));
    int status = 2;
    const std::wstring command = argv[1];
    if (command == L"cells") status = cells(window, argc - 3, argv + 3);
    else if (command == L"events" && argc > 3)
        status = events(window, std::wcstol(argv[3], nullptr, 10), argc > 4 ? std::wcstoul(argv[4], nullptr, 10) : 20000);
    else if (command == L"uia") status = automation(window);
    else if (command == L"hold") status = hold(window);
    CoUninitialize();
    return status;
}
