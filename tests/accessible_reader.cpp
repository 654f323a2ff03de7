// accessible_reader: what a screen reader in another process reads of a
// window, one line per thing read, for the accessibility tests.
//   accessible_reader cells HWND ID...   the grid (the client's first child) and those cells
//   accessible_reader events HWND COUNT [MS]  "ready", then up to COUNT reorder, focus and value events of
//                                        the grid in windows of HWND's class, for up to MS milliseconds
//   accessible_reader listen HWND        "ready", then each reorder, focus and value event of the grid
//                                        in windows of HWND's class, read as it comes, until a line on
//                                        standard input: "heard KIND CHILD RAISED GOT READ|what was read":
//                                        the event's time, when the reader took it up and when it had read
//                                        its object (GetTickCount)
//   accessible_reader uia HWND           the grid and cells through UI Automation's nodes
//   accessible_reader walk HWND COUNT    UI Automation's walk of every cell, COUNT times: "walked 1 CELLS"
//                                        (the cells named as cells), then after a line on standard input
//                                        the others, "walked COUNT CELLS", the fewest cells a walk reached
//   accessible_reader busy HWND          "ready" with the first cell's node, then after a line on standard
//                                        input "navigate HRESULT MS WHAT": its next sibling, how long that
//                                        took and what it found; then after another line "again WHAT", the same once more
//   accessible_reader hold HWND          "held", then after a line on standard input the call's result

#include "accessible_description.h"
#include "uia_client.h"

#include <windows.h>
#include <objbase.h>
#include <oleacc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <thread>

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

// Every process's reorder, focus and value events, as a screen reader asks
// for them, for windows of `window`'s class.
HWINEVENTHOOK hookEvents(HWND window, WINEVENTPROC handler) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    watchedClass = name;
    const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_REORDER, EVENT_OBJECT_VALUECHANGE, nullptr, handler, 0, 0, WINEVENT_OUTOFCONTEXT);
    say(hook == nullptr ? L"no hook" : L"ready");
    return hook;
}

int events(HWND window, int count, DWORD longest) {
    wanted = count;
    const HWINEVENTHOOK hook = hookEvents(window, &onEvent);
    if (hook == nullptr) return 1;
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

// Until a line comes on standard input, this thread's messages (the
// hook's events among them) are handled.
void handleMessagesUntilALine() {
    const DWORD thread = GetCurrentThreadId();
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts to it
    std::thread input([thread] {
        char line[16];
        std::fgets(line, sizeof line, stdin);
        PostThreadMessageW(thread, WM_QUIT, 0, 0);
    });
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    input.join();
}

// As a screen reader reads: each event's object at once, as they come;
// how far behind it is shows in the times.
void CALLBACK onHeard(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD raised) {
    const DWORD got = GetTickCount();
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (object != 1 || watchedClass != name) return;
    const std::wstring what = testing_support::describeEvent(window, object, child);
    const DWORD read = GetTickCount();
    const wchar_t* kind = event == EVENT_OBJECT_FOCUS ? L"focus" : event == EVENT_OBJECT_REORDER ? L"reorder" : L"value";
    say(std::wstring(L"heard ") + kind + L" " + std::to_wstring(child) + L" " + std::to_wstring(raised) + L" " +
        std::to_wstring(got) + L" " + std::to_wstring(read) + L"|" + what);
}

int listen(HWND window) {
    const HWINEVENTHOOK hook = hookEvents(window, &onHeard);
    if (hook == nullptr) return 1;
    handleMessagesUntilALine();
    UnhookWinEvent(hook);
    say(L"done");
    return 0;
}

namespace uia = testing_support::uia;

// Every cell from the grid's first child on; the cells reached. With
// `names`, each cell's name is read, and only cells named as cells count.
int walkOnce(HWND window, bool names) {
    const uia::Node root = uia::nodeFromHandle(window);
    const uia::Node grid = uia::navigate(root, uia::firstChild);
    int cells = 0;
    for (uia::Node cell = uia::navigate(grid, uia::firstChild); cell != nullptr;) {
        if (!names) {
            ++cells;
        } else {
            const std::wstring name = uia::text(cell, uia::nameProperty);
            if (name.size() > 8 && name.compare(0, 8, L"Channel ") == 0) ++cells;
        }
        const uia::Node next = uia::navigate(cell, uia::nextSibling);
        uia::release(cell);
        cell = next;
    }
    uia::release(grid);
    uia::release(root);
    return cells;
}

// Wine's COM can wait for good when the last stub of an interface goes
// away just after a call on that interface has been answered: the end of
// the call and the wait for it are not under one lock. Wine's UI
// Automation makes such stubs of its own provider objects for nearly
// every call between the processes, so a long walk, and the process that
// provides the elements with it, would hang now and then. So the walker
// holds one of each of those interfaces (Wine's node of the window's root,
// and its provider) for its whole life, and ends without letting go of
// them: the interfaces never lose their last stub. Elsewhere than in Wine
// the node is not given out so, and nothing is held.
void holdWinesOwnStubs(HWND window) {
    static const GUID nodeInterface = {0xbccb6799, 0xd831, 0x4057, {0xbd, 0x50, 0x64, 0x25, 0x82, 0x3f, 0xf1, 0xa3}};
    const LPARAM rootObjectId = -25;  // UI Automation's, as its clients ask for it
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, WM_GETOBJECT, 0, rootObjectId, SMTO_ABORTIFHUNG, 10000, &result) ||
        result == 0)
        return;
    IUnknown* node = nullptr;
    if (FAILED(ObjectFromLresult(result, nodeInterface, 0, reinterpret_cast<void**>(&node))) || node == nullptr) return;
    // Its first method, get_provider(index, provider).
    using GetProvider = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, int, IUnknown**);
    IUnknown* provider = nullptr;
    (*reinterpret_cast<GetProvider* const*>(node))[3](node, 0, &provider);
    say(provider != nullptr ? L"holding Wine's stubs" : L"holding Wine's node");
}

// A walk takes some 10 s under Wine (a dozen of its calls into the other
// process a cell, each of a few ms): the walks after the first navigate
// alone. The end without COM's: see above.
int walk(HWND window, int count) {
    holdWinesOwnStubs(window);
    say(L"walked 1 " + std::to_wstring(walkOnce(window, true)));
    char line[16];
    if (std::fgets(line, sizeof line, stdin) == nullptr) return 1;
    int least = 240;
    for (int i = 1; i < count; ++i) least = std::min(least, walkOnce(window, false));
    say(L"walked " + std::to_wstring(count) + L" " + std::to_wstring(least));
    ExitProcess(0);
}

int busy(HWND window) {
    const uia::Node root = uia::nodeFromHandle(window);
    const uia::Node grid = uia::navigate(root, uia::firstChild);
    const uia::Node first = uia::navigate(grid, uia::firstChild);
    say(L"ready " + uia::describe(first));
    char line[16];
    if (std::fgets(line, sizeof line, stdin) == nullptr) return 1;
    HRESULT hr = S_OK;
    const DWORD start = GetTickCount();
    const uia::Node next = uia::navigate(first, uia::nextSibling, &hr);
    const DWORD took = GetTickCount() - start;
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    say(std::wstring(L"navigate ") + text + L" " + std::to_wstring(took) + L" " + uia::describe(next));
    // Once the window's thread is back (another line), the same call is answered.
    if (std::fgets(line, sizeof line, stdin) == nullptr) return 1;
    const uia::Node again = uia::navigate(first, uia::nextSibling, &hr);
    say(L"again " + uia::describe(again));
    for (uia::Node node : {root, grid, first, next, again}) uia::release(node);
    return 0;
}

int automation(HWND window) {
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
        std::fputs("usage: accessible_reader cells|events|listen|uia|walk|busy|hold HWND ...\n", stderr);
        return 2;
    }
    const std::wstring command = argv[1];
    // UI Automation's clients call from the multithreaded apartment.
    const bool automationClient = command == L"uia" || command == L"walk" || command == L"busy";
    if (FAILED(CoInitializeEx(nullptr, automationClient ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED))) return 1;
    const HWND window = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstol(argv[2], nullptr, 0)));
    int status = 2;
    if (command == L"cells") status = cells(window, argc - 3, argv + 3);
    else if (command == L"events" && argc > 3)
        status = events(window, std::wcstol(argv[3], nullptr, 10), argc > 4 ? std::wcstoul(argv[4], nullptr, 10) : 20000);
    else if (command == L"listen") status = listen(window);
    else if (command == L"uia") status = automation(window);
    else if (command == L"walk" && argc > 3) status = walk(window, std::wcstol(argv[3], nullptr, 10));
    else if (command == L"busy") status = busy(window);
    else if (command == L"hold") status = hold(window);
    CoUninitialize();
    return status;
}
