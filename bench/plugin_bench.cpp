// What the plug-in costs a host where a lighting user feels it, measured
// side by side in one process and one run, each beside the floor measured
// in the same run: the cheapest correct way to do the same work. Prints
// one markdown block (the README's Benchmarks table). Run through
// tools/bench.sh, which passes the machine's description.
//
// The plug-in is the registered Brisolt.dll, created by its ProgID and
// driven as a host drives it: its window shown on the display, WM_TIMER
// posted and dispatched by a pass of the host's message loop, the host's
// calls through its interfaces. "Own share" rows use a hand-written helper
// and descriptor whose calls cost next to nothing; "stand-in" rows use the
// stand-in host's objects, whose costs the README's host figures include.
//
// With --trace each operation runs ten times between two markers instead,
// for counting wineserver requests (tools/bench.sh --server-trace).

#include "bench_support.h"
#include "dialog_answerer.h"
#include "floor_window.h"
#include "minimal_host.h"
#include "screen_reader_hook.h"

#include "HostSetup.h"
#include "KavrelTypeLib.h"
#include "ModuleDescriptor.h"
#include "StandInHost.h"

#include <windows.h>
#include <ole2.h>
#include <wrl/client.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using Microsoft::WRL::ComPtr;
using namespace bench;

namespace {

constexpr int rounds = 15;
// A cold start takes milliseconds and its ratio swings with the load of
// those milliseconds: with 15 rounds the median of the rounds' ratios
// still moved by several hundredths from run to run, with 61 by one.
constexpr int coldStartRounds = 61;
constexpr wchar_t minimalProgId[] = L"BrisoltBench.MinimalServer";
// Must spell the same value as minimalClass in the server, whose DllGetClassObject turns down any
// other class.
constexpr wchar_t minimalClsid[] = L"{5d1c7d0e-8a55-4c3e-9a36-2f4f6b1f7a01}";

// What the benchmark is at, on standard error, so a stuck run says where.
void progress(const char* what) {
    // Standard output carries only the markdown block, so progress stays out of it. The flush gets
    // the line out before a step that may hang.
    std::fprintf(stderr, "plugin_bench: %s\n", what);
    std::fflush(stderr);
}

// Ends the run from any depth: main catches the exception, prints its text and returns 1. Locals
// are destroyed on the way, so COM pointers are released before OleUninitialize.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

void check(HRESULT hr, const char* what) {
    // Only failure codes stop the run; S_FALSE and other success codes pass. A long text is cut to
    // the buffer, not written past it.
    if (FAILED(hr)) {
        char text[160];
        std::snprintf(text, sizeof text, "%s failed: 0x%08lX", what, static_cast<unsigned long>(hr));
        fail(text);
    }
}

std::string narrow(const std::wstring& text) {
    std::string out;
    // For messages only: a character outside ASCII becomes a question mark, so a path printed this
    // way may not be the path that was used.
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

long long fileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) fail("no file " + narrow(path));
    // The low half is unsigned, so joining the halves extends no sign: high 1 and low 0 give
    // 4,294,967,296.
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string sizeText(long long bytes) {
    char text[32];
    // From one megabyte up the size has one decimal: 1,572,864 bytes print as 1.5 MB. Below that
    // it is rounded to the nearest KB, so 1535 bytes give 1 KB and 1536 give 2 KB.
    if (bytes >= 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
    else
        std::snprintf(text, sizeof text, "%lld KB", (bytes + 512) / 1024);
    return text;
}

// The minimal server's class and ProgID, where the plug-in's own go.
void registerMinimalServer(const std::wstring& path) {
    // COM goes from the ProgID's CLSID subkey to the class key and from there to InprocServer32,
    // whose default value is the DLL's path. All three values are needed before coldStartMinimal
    // can create the object by name.
    const std::wstring clsidKey = std::wstring(L"CLSID\\") + minimalClsid;
    const std::wstring server = clsidKey + L"\\InprocServer32";
    const std::wstring progIdKey = std::wstring(minimalProgId) + L"\\CLSID";
    auto set = [](const std::wstring& key, const wchar_t* name, const std::wstring& value) {
        // Creates the keys that are missing on the way. The size is in bytes and includes the
        // closing null; a null name sets the key's default value.
        const LSTATUS status = RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(),
                                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS) fail("registering the minimal server");
    };
    set(server, nullptr, path);
    set(server, L"ThreadingModel", L"Apartment");
    set(progIdKey, nullptr, minimalClsid);
}

void unregisterMinimalServer() {
    // Deletes both keys with all below them. The results are ignored, so a key that is already
    // gone does no harm.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + minimalClsid).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(minimalProgId)).c_str());
}

HWND handleOf(IDispatch* window) {
    VARIANT handle;
    VariantInit(&handle);
    // The property comes as a 32-bit number and is widened through LONG_PTR, the reverse of what
    // the minimal server's Invoke does. An answer of another type stops the run, since its bits
    // would be no handle.
    check(invokeByName(window, L"hWnd", DISPATCH_PROPERTYGET, nullptr, 0, &handle), "hWnd");
    if (V_VT(&handle) != VT_I4) fail("hWnd is no number");
    return reinterpret_cast<HWND>(static_cast<LONG_PTR>(V_I4(&handle)));
}

void callMethod(IDispatch* object, const wchar_t* name) {
    check(invokeByName(object, name, DISPATCH_METHOD, nullptr, 0, nullptr), narrow(name).c_str());
}

HWND button(HWND window, const wchar_t* caption) {
    const HWND found = FindWindowExW(window, nullptr, nullptr, caption);
    if (found == nullptr) fail("no button " + narrow(caption));
    return found;
}

// A click as the user makes it, delivered by the loop.
void click(HWND control) {
    // Both messages are posted, so they wait in the queue in this order and one loop pass handles
    // them as a press and a release. The point (2, 2) lies just inside the control's corner.
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    loopPass();
}

// GetModuleHandleW adds no reference, so asking does not keep the DLL loaded.
bool loaded(const wchar_t* file) { return GetModuleHandleW(file) != nullptr; }

// A point of the client area given in twips.
POINT pixelAt(int x, int y) {
    const HDC screen = GetDC(nullptr);
    // Scales each axis by its own resolution: at 96 dpi, 1440 twips are 96 pixels and 720 are 48.
    const POINT at{MulDiv(x, GetDeviceCaps(screen, LOGPIXELSX), 1440), MulDiv(y, GetDeviceCaps(screen, LOGPIXELSY), 1440)};
    ReleaseDC(nullptr, screen);
    return at;
}

// What the display shows at a point of a window's client area.
COLORREF onScreen(HWND window, POINT at) {
    // Reads from the screen's DC, not the window's, so what counts is the picture on the display,
    // including anything that covers the window. The point is a copy, and converting it leaves the
    // caller's alone.
    ClientToScreen(window, &at);
    const HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, at.x, at.y);
    ReleaseDC(nullptr, screen);
    return colour;
}

// A floor is only a floor if its pixels are on screen after one loop
// pass, as the plug-in's are.
void requireOnScreen(HWND window, POINT at, COLORREF expected, const char* what) {
    // A COLORREF holds blue in its high byte, so the message shows pure blue, RGB(0, 0, 255), as
    // FF0000 and pure red as 0000FF.
    const COLORREF seen = onScreen(window, at);
    if (seen != expected) {
        char text[160];
        std::snprintf(text, sizeof text, "%s: the screen shows %06lX, not %06lX", what,
                      static_cast<unsigned long>(seen), static_cast<unsigned long>(expected));
        fail(text);
    }
}

// Initialises a plug-in with a helper, as a host does.
void init(IKavrelPlugin* plugin, IDispatch* helper) {
    // The strings stay the caller's and are freed before the result is checked, because check
    // throws. The tick rows call this again on the same plug-in to change its helper.
    BSTR title = SysAllocString(L"Benchmark host"), file = SysAllocString(L"Brisolt.dll");
    IDispatch* argument = helper;
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr = plugin->Init(&title, &file, &argument, &ok);
    SysFreeString(title);
    SysFreeString(file);
    check(hr, "Init");
}

// ------------------------------------------------------------ cold start

struct ColdStart {
    // Seconds for each step. The minimal server has no Init and no ModuleInfo, so those two stay 0
    // and total() still adds up its whole start.
    double create = 0, init = 0, moduleInfo = 0, show = 0, handle = 0, painted = 0;
    double total() const { return create + init + moduleInfo + show + handle + painted; }
};

// From CoCreateInstance by ProgID to the window painted; the DLL is not
// loaded before and is unloaded after.
ColdStart coldStartPlugin(IDispatch* helper) {
    // A DLL still loaded would turn the cold start into a warm one without a sign in the figures,
    // so it stops the run. The two strings are allocated before the first clock reading and are
    // not part of any step.
    if (loaded(L"Brisolt.dll")) fail("Brisolt.dll was loaded before a cold start");
    ColdStart times;
    BSTR title = SysAllocString(L"Benchmark host"), file = SysAllocString(L"Brisolt.dll");
    IDispatch* helperArgument = helper;
    VARIANT_BOOL ok = VARIANT_FALSE;
    ComPtr<IKavrelPlugin> plugin;
    ComPtr<IKavrelModule> module;
    ComPtr<_ModuleDescriptor> descriptor;
    ComPtr<IDispatch> window;
    // One clock reading ends a step and begins the next, so no time falls between them: readings
    // at 0, 3 and 4 ms give 3 for create and 1 for init, and the total equals the last reading
    // less the first.
    double t = now();
    CLSID clsid;
    check(CLSIDFromProgID(L"Brisolt.clsKavrelPlugIn", &clsid), "CLSIDFromProgID");
    check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&plugin)), "CoCreateInstance");
    double next = now();
    times.create = next - t;
    t = next;
    check(plugin->Init(&title, &file, &helperArgument, &ok), "Init");
    next = now();
    times.init = next - t;
    t = next;
    check(plugin.As(&module), "IKavrelModule");
    check(module->get_ModuleInfo(&descriptor), "ModuleInfo");
    check(descriptor->get_Window(&window), "Window");
    next = now();
    times.moduleInfo = next - t;
    t = next;
    callMethod(window.Get(), L"Show");
    next = now();
    times.show = next - t;
    t = next;
    const HWND shown = handleOf(window.Get());
    next = now();
    times.handle = next - t;
    t = next;
    // Show returns before the pixels are there; the last step lasts until the message loop has
    // painted the window.
    loopUntilPainted(shown);
    times.painted = now() - t;

    // The rest is not timed. The window is closed and the plug-in ended while its objects still
    // exist, and the references are dropped before COM is asked to unload.
    SendMessageW(shown, WM_CLOSE, 0, 0);
    plugin->Term(&ok);
    window.Reset();
    descriptor.Reset();
    module.Reset();
    plugin.Reset();
    SysFreeString(title);
    SysFreeString(file);
    // A delay of 0 unloads at once. COM may otherwise keep an unused DLL for a while, and the next
    // round would find it loaded.
    CoFreeUnusedLibrariesEx(0, 0);
    if (loaded(L"Brisolt.dll")) fail("Brisolt.dll stayed loaded after its objects were released");
    return times;
}

// The same clock scheme as coldStartPlugin without Init and ModuleInfo. Nothing closes the window
// here: releasing the object destroys it, since the server's last Release does so.
ColdStart coldStartMinimal() {
    if (loaded(L"MinimalServer.dll")) fail("MinimalServer.dll was loaded before a cold start");
    ColdStart times;
    ComPtr<IDispatch> object;
    double t = now();
    CLSID clsid;
    check(CLSIDFromProgID(minimalProgId, &clsid), "CLSIDFromProgID (minimal)");
    check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)), "CoCreateInstance (minimal)");
    double next = now();
    times.create = next - t;
    t = next;
    callMethod(object.Get(), L"Show");
    next = now();
    times.show = next - t;
    t = next;
    const HWND shown = handleOf(object.Get());
    next = now();
    times.handle = next - t;
    t = next;
    loopUntilPainted(shown);
    times.painted = now() - t;
    object.Reset();
    CoFreeUnusedLibrariesEx(0, 0);
    if (loaded(L"MinimalServer.dll")) fail("MinimalServer.dll stayed loaded");
    return times;
}

// ------------------------------------------------------------ ModuleInfo

// The floor of ModuleInfo: a descriptor created and filled as the plug-in
// must fill it, members through the vtable, the collection by name.
void fillDescriptor(IDispatch* window) {
    ComPtr<_ModuleDescriptor> d;
    check(CoCreateInstance(CLSID_ModuleDescriptor, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&d)), "descriptor");
    // Takes a setter as a pointer to member, so each text costs what it costs the plug-in: one
    // BSTR allocated, passed through the vtable and freed again.
    auto text = [&](HRESULT (STDMETHODCALLTYPE _ModuleDescriptor::*put)(BSTR), const wchar_t* value) {
        BSTR copy = SysAllocString(value);
        (d.Get()->*put)(copy);
        SysFreeString(copy);
    };
    text(&_ModuleDescriptor::put_ModuleGuid, L"{23ed01d8-ca7f-42ce-bd0b-1342dfa7dbd8}");
    text(&_ModuleDescriptor::put_ModuleName, L"Lauflicht Demo Plugin");
    text(&_ModuleDescriptor::put_ModuleDescription, L"Simple GUI f\u00fcr Lauflichter");
    text(&_ModuleDescriptor::put_ModuleAuthor, L"Brisolt Project");
    d->put_Setting1(-1);
    d->put_Setting2(-1);
    d->put_Setting3(2);
    text(&_ModuleDescriptor::put_WindowName, L"frmTutorMain");
    // The window is handed over by reference, so the descriptor gets the caller's object and no
    // copy of it.
    d->putref_Window(window);
    d->put_Setting4(0);
    d->put_Setting5(0);
    d->put_Setting6(-1);
    d->put_Setting7(-1);
    ComPtr<IDispatch> numbers;
    check(d->get_MessageNumbers(&numbers), "MessageNumbers");
    // 15 is also the message number with which the receive rows later call MessageHandle. A VT_I4
    // owns nothing, so the VARIANT needs no clearing.
    for (LONG number : {3L, 15L}) {
        VARIANT item;
        V_VT(&item) = VT_I4;
        V_I4(&item) = number;
        check(invokeByName(numbers.Get(), L"Add", DISPATCH_METHOD, &item, 1, nullptr), "Add");
    }
}

// ------------------------------------------------------------ the table

struct Row {
    std::string what;
    double measured = -1;   // seconds, or a share for the universe
    std::string measuredText;
    double floor = -1;      // seconds; negative: no floor
    std::string budget = "-";
    double toBudget = -1;   // negative: none
    double ratio = -1;      // negative: measured / floor
};

struct Piece {
    std::string what;
    double seconds;
};

std::string today() {
    SYSTEMTIME time;
    GetLocalTime(&time);
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", time.wYear, time.wMonth, time.wDay);
    return text;
}

void printTables(const std::string& machine, const std::string& wine, const std::vector<Row>& rows,
                 const std::vector<Piece>& pieces) {
    std::printf("Measured on %s on %s, %s, 32-bit prefix, on an Xvfb display; every row in one process and one run,"
                " each figure the median of %d rounds (of %d for the cold starts).\n\n",
                today().c_str(), machine.c_str(), wine.c_str(), rounds, coldStartRounds);
    std::printf("| operation | measured | floor | ratio to floor | budget | ratio to budget |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        const std::string measured = !row.measuredText.empty() ? row.measuredText : timeText(row.measured);
        std::string floor = "-", ratio = "-", toBudget = "-";
        if (row.floor > 0) {
            floor = timeText(row.floor);
            ratio = ratioText(row.ratio >= 0 ? row.ratio : row.measured / row.floor);
        }
        if (row.toBudget >= 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%.3f", row.toBudget);
            toBudget = text;
        }
        std::printf("| %s | %s | %s | %s | %s | %s |\n", row.what.c_str(), measured.c_str(), floor.c_str(),
                    ratio.c_str(), row.budget.c_str(), toBudget.c_str());
    }
    std::printf("\nWhere the time goes, measured in the same run:\n\n| piece | measured |\n|---|---|\n");
    for (const Piece& piece : pieces) std::printf("| %s | %s |\n", piece.what.c_str(), timeText(piece.seconds).c_str());
    std::fflush(stdout);
}

// ------------------------------------------------------------ tracing

struct Named {
    // Names the operation in the trace markers and in the progress line of its first batch.
    std::string name;
    Operation operation;
};

// Each operation ten times between markers that the server's trace shows.
void trace(const std::vector<Named>& operations) {
    // The order is before, one unmarked call, the begin marker, ten calls, the end marker, after.
    // What before and after do therefore stays outside the counted requests, and the operation's
    // own batch size plays no part.
    for (const Named& named : operations) {
        if (named.operation.before) named.operation.before();
        named.operation.each();  // what happens only the first time stays out
        // Looking up a global atom is a wineserver request that carries
        // its name: the markers show in the server's own trace.
        GlobalFindAtomA(("bench-trace-begin " + named.name).c_str());
        for (int i = 0; i < 10; ++i) named.operation.each();
        GlobalFindAtomA(("bench-trace-end " + named.name).c_str());
        if (named.operation.after) named.operation.after();
    }
}

// The results stand in the order of the operations, and callers read them by index. When tracing,
// the vector has the same length but holds zeros, so callers skip their rows in that mode.
std::vector<double> measure(bool tracing, const std::vector<Named>& operations) {
    if (tracing) {
        trace(operations);
        return std::vector<double>(operations.size(), 0);
    }
    std::vector<Operation> plain;
    for (const Named& named : operations) {
        // The change is made to a copy. The lambda holds its own copy of named with the original
        // before, so it calls that one and not itself.
        Operation operation = named.operation;
        // Named on its first batch, so that a stuck run says where.
        operation.before = [named, first = std::make_shared<bool>(true)] {
            // The flag is shared because the function object is copied along with the operation:
            // all copies see one flag, and the name is printed once.
            if (*first) progress(named.name.c_str());
            *first = false;
            if (named.operation.before) named.operation.before();
        };
        plain.push_back(operation);
    }
    return medians(rounds, plain);
}

int run(int argc, char** argv) {
    std::string machine = "an unnamed machine", wine = "Wine";
    std::wstring packaged;
    bool tracing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--machine") == 0 && i + 1 < argc) machine = argv[++i];
        else if (std::strcmp(argv[i], "--packaged-dll") == 0 && i + 1 < argc)
            for (const char* c = argv[++i]; *c != 0; ++c) packaged += static_cast<wchar_t>(static_cast<unsigned char>(*c));
        else if (std::strcmp(argv[i], "--wine") == 0 && i + 1 < argc) wine = argv[++i];
        else if (std::strcmp(argv[i], "--trace") == 0) tracing = true;
        else fail(std::string("unknown option ") + argv[i]);
    }

    const std::wstring folder = host::executableFolder();
    const std::wstring brisolt = folder + L"Brisolt.dll";
    // What a user installs: the DLL unpacked from the release ZIP.
    if (packaged.empty()) fail("no --packaged-dll: the Brisolt.dll unpacked from the package");
    const std::wstring minimal = folder + L"MinimalServer.dll";
    host::registerHostTypeLibrary(folder + L"KavrelTypeLib.tlb");
    host::registerServerDll(brisolt);
    registerMinimalServer(minimal);
    std::vector<Row> rows;
    std::vector<Piece> pieces;
    MinimalHelper helper;

    progress("loading");
    // Loading the DLL alone, each file once a round; one load first warms
    // the file cache for all.
    const std::wstring libraries[3] = {brisolt, packaged, minimal};
    double loadTimes[3] = {};
    if (!tracing) {
        std::vector<double> samples[3];
        for (int round = -1; round < rounds; ++round) {
            for (int i = 0; i < 3; ++i) {
                const double start = now();
                const HMODULE library = LoadLibraryW(libraries[i].c_str());
                const double took = now() - start;
                if (library == nullptr) fail("cannot load " + narrow(libraries[i]));
                FreeLibrary(library);
                if (round >= 0) samples[i].push_back(took);
            }
        }
        for (int i = 0; i < 3; ++i) loadTimes[i] = medianOf(samples[i]);
    }

    progress("cold starts");
    // A host that shows common controls of its own has comctl32 loaded
    // already; the plug-in, which loads it with its first window, then
    // only takes a reference. One cold start of each kind runs in a
    // process without it, the other with it held around the series.
    auto holdingCommonControls = [](auto series) {
        if (loaded(L"comctl32.dll")) fail("comctl32.dll was loaded before the benchmark loaded it");
        const HMODULE commonControls = LoadLibraryW(L"comctl32.dll");
        if (commonControls == nullptr) fail("cannot load comctl32.dll");
        series();
        FreeLibrary(commonControls);
    };
    if (tracing) {
        auto load = [](const std::wstring& path) {
            return [path] { FreeLibrary(LoadLibraryW(path.c_str())); };
        };
        MinimalDescriptorClass descriptors;
        trace({{"load-brisolt", {load(brisolt)}},
               {"load-packaged", {load(packaged)}},
               {"load-minimal", {load(minimal)}},
               {"coldstart-and-unload-plugin", {[&] { coldStartPlugin(&helper); }}},
               {"coldstart-and-unload-minimal", {[&] { coldStartMinimal(); }}}});
        holdingCommonControls([&] {
            trace({{"coldstart-and-unload-plugin-comctl32-loaded", {[&] { coldStartPlugin(&helper); }}}});
        });
    }

    // Cold starts, the plug-in's and the minimal server's in rounds of one
    // each, back to back, which of them first in turns (either may warm
    // or cool something for the other); one round first, unmeasured, so
    // that the process's own first window is neither's. A cold start
    // takes milliseconds, in which a shared machine's load can change
    // several times over: the ratio is the median of the rounds' own
    // ratios, each of two cold starts made under the same load.
    std::optional<MinimalDescriptorClass> minimalDescriptors(std::in_place);
    ColdStart pluginStart, minimalStart, pluginStartHeld;
    Row coldStartRow, coldStartHeldRow;
    auto medianStep = [](const std::vector<ColdStart>& all, double ColdStart::*step) {
        std::vector<double> samples;
        for (const ColdStart& start : all) samples.push_back(start.*step);
        return medianOf(samples);
    };
    auto medianTotal = [](const std::vector<ColdStart>& all) {
        // The totals' own median, not the sum of the steps' medians.
        std::vector<double> totals;
        for (const ColdStart& start : all) totals.push_back(start.total());
        return medianOf(totals);
    };
    auto coldStarts = [&](std::vector<ColdStart>& plugins, std::vector<ColdStart>& minimals) {
        for (int round = -1; round < coldStartRounds; ++round) {
            ColdStart a, b;
            if (round % 2 == 0) {
                a = coldStartPlugin(&helper);
                b = coldStartMinimal();
            } else {
                b = coldStartMinimal();
                a = coldStartPlugin(&helper);
            }
            if (round >= 0) plugins.push_back(a), minimals.push_back(b);
        }
    };
    auto coldStartRowOf = [&](std::string what, const std::vector<ColdStart>& plugins,
                              const std::vector<ColdStart>& minimals) {
        std::vector<double> ratios;
        for (size_t i = 0; i < plugins.size(); ++i) ratios.push_back(plugins[i].total() / minimals[i].total());
        const double ratio = medianOf(ratios);
        Row row{std::move(what), medianTotal(plugins), "", medianTotal(minimals), "1.10 x floor", ratio / 1.10};
        row.ratio = ratio;
        return row;
    };
    constexpr double ColdStart::*coldStartSteps[] = {&ColdStart::create, &ColdStart::init,   &ColdStart::moduleInfo,
                                                     &ColdStart::show,   &ColdStart::handle, &ColdStart::painted};
    if (!tracing) {
        std::vector<ColdStart> plugins, minimals;
        coldStarts(plugins, minimals);
        if (loaded(L"comctl32.dll")) fail("comctl32.dll was loaded by the cold starts");
        for (double ColdStart::*step : coldStartSteps) {
            pluginStart.*step = medianStep(plugins, step);
            minimalStart.*step = medianStep(minimals, step);
        }
        coldStartRow = coldStartRowOf(
            "cold start: CoCreateInstance by ProgID to the window painted (Init, ModuleInfo, Show, hWnd, loop passes)",
            plugins, minimals);

        std::vector<ColdStart> held, heldMinimals;
        holdingCommonControls([&] { coldStarts(held, heldMinimals); });
        pluginStartHeld.show = medianStep(held, &ColdStart::show);
        coldStartHeldRow = coldStartRowOf("the same cold start in a host that has comctl32 loaded already (as one "
                                          "that shows common controls has)",
                                          held, heldMinimals);
    }

    progress("the plug-in shown");
    // The plug-in as a host keeps it: created, initialised with the
    // minimal helper, start address 1, its window shown.
    ComPtr<IKavrelPlugin> plugin;
    {
        CLSID clsid;
        check(CLSIDFromProgID(L"Brisolt.clsKavrelPlugIn", &clsid), "CLSIDFromProgID");
        check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&plugin)), "CoCreateInstance");
    }
    init(plugin.Get(), &helper);
    {
        testing_support::DialogAnswerer answerer({L"Demo Plugin Configuration"}, {{L"1", IDOK}});
        VARIANT_BOOL ok = VARIANT_FALSE;
        check(plugin->Configure(&ok), "Configure");
    }
    ComPtr<IKavrelModule> module;
    check(plugin.As(&module), "IKavrelModule");
    ComPtr<IDispatch> window;
    {
        ComPtr<_ModuleDescriptor> descriptor;
        check(module->get_ModuleInfo(&descriptor), "ModuleInfo");
        check(descriptor->get_Window(&window), "Window");
    }
    callMethod(window.Get(), L"Show");
    const HWND shown = handleOf(window.Get());
    loopUntilPainted(shown);
    const HWND start = button(shown, L"Start"), receive = button(shown, L"Receive");

    progress("lighting every cell");
    // Every cell lit, clicked as the user clicks them.
    {
        const HDC screen = GetDC(nullptr);
        const int dpiX = GetDeviceCaps(screen, LOGPIXELSX), dpiY = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        for (int step = 1; step <= 60; ++step) {
            for (int row = 1; row <= 4; ++row) {
                const int x = MulDiv(gridLeft + (step - 1) * cellWidth + cellWidth / 2, dpiX, 1440);
                const int y = MulDiv(gridTop + (row - 1) * cellHeight + cellHeight / 2, dpiY, 1440);
                PostMessageW(shown, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
                PostMessageW(shown, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
            }
        }
        loopUntilPainted(shown);
    }

    progress("finding the timer");
    // The timer's id, as the host's loop first sees its WM_TIMER.
    UINT_PTR timerId = 0;
    click(start);
    for (const double until = now() + 3; timerId == 0 && now() < until;) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_TIMER && message.hwnd == shown) timerId = message.wParam;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    click(start);
    if (timerId == 0) fail("the plug-in's timer never ticked");
    loopPass();

    // The floor beside it, where the two do not overlap.
    RECT place;
    GetWindowRect(shown, &place);
    FloorWindow floor(&helper, {place.left, place.bottom + 40});

    auto standInState = std::make_shared<host::HostState>();
    ComPtr<IDispatch> standIn;
    check(host::createHelper(standInState).As(&standIn), "stand-in helper");

    const LONG full[4] = {255, 255, 255, 255};
    auto postTick = [&] {
        PostMessageW(shown, WM_TIMER, timerId, 0);
        loopPass();
    };
    auto running = [&] {
        click(start);
        loopPass();
    };
    auto hide = [&] {
        callMethod(window.Get(), L"Hide");
        loopPass();
    };
    auto showAgain = [&] {
        callMethod(window.Get(), L"Show");
        loopUntilPainted(shown);
    };
    // What one tick changes, away from the wrap: columns 2 and 3 and their
    // markers, as both the plug-in and the floor paint it.
    const RECT tickArea = [&] {
        const HDC screen = GetDC(nullptr);
        const int dpiX = GetDeviceCaps(screen, LOGPIXELSX), dpiY = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        GridPicture grid(nullptr, 0, 0, dpiX, dpiY);
        return grid.rect(gridLeft + cellWidth, 120, gridLeft + 3 * cellWidth, gridTop + gridHeight);
    }();

    progress("the tick");
    // ---- the tick
    {
        const std::vector<Named> operations = {
            {"tick-shown-minimal", {postTick, 120, running, running}},
            {"tick-shown-standin",
             {postTick, 120,
              [&] {
                  init(plugin.Get(), standIn.Get());
                  standInState->clearCalls();
                  running();
              },
              [&] {
                  running();
                  init(plugin.Get(), &helper);
              }}},
            {"tick-floor",
             {[&] {
                  PostMessageW(floor.hwnd(), WM_TIMER, FloorWindow::tickId, 0);
                  loopPass();
              },
              120}},
        };
        const std::vector<double> t = measure(tracing, operations);
        if (!tracing) {
            if (helper.levels[1] != 255 || helper.levels[4] != 255) fail("the plug-in's cells are not all lit");
            rows.push_back({"a tick on a shown window, stand-in helper (as the stand-in host pays it)", t[1], "", -1,
                            "1000 us", t[1] / 1e-3});
            rows.push_back({"a tick on a shown window, minimal helper: the plug-in's own share (8 cell paints, 2 "
                            "markers, 16 calls by name)",
                            t[0], "", t[2], "2 x floor", t[0] / t[2] / 2});
        }
    }
    // The same with a screen reader listening: the tick's one event of the
    // grid is then posted to it.
    if (!tracing) {
        ScreenReaderHook reader;
        const long before = reader.eventsHeard();
        const std::vector<double> t = measure(tracing, {{"tick-shown-minimal-reader", {postTick, 120, running, running}},
                                                        {"tick-floor-reader",
                                                         {[&] {
                                                              PostMessageW(floor.hwnd(), WM_TIMER, FloorWindow::tickId, 0);
                                                              loopPass();
                                                          },
                                                          120}}});
        if (reader.eventsHeard() - before < rounds * 120) fail("the screen reader's hook missed the ticks' events");
        rows.push_back({"the same tick with a screen reader's WinEvent hook (out of context, in another process) "
                        "listening: one event a tick",
                        t[0], "", t[1], "2 x floor", t[0] / t[1] / 2});
    }
    {
        const std::vector<Named> operations = {
            {"loop-pass-posted-timer",
             {[&] {
                  PostMessageW(floor.hwnd(), WM_TIMER, 99, 0);
                  loopPass();
              },
              200}},
            {"calls-minimal", {[&] { sendStepByName(&helper, 1, full); }, 2000}},
            {"calls-standin", {[&] { sendStepByName(standIn.Get(), 1, full); }, 500, [&] { standInState->clearCalls(); }}},
            {"floor-paint-tick", {[&] { floor.paintTick(); }, 2000}},
            {"floor-blit-tick",
             {[&] {
                  floor.showOnScreen(tickArea);
                  loopPass();
              },
              200}},
            {"tick-hidden-minimal",
             {postTick, 120,
              [&] {
                  hide();
                  running();
              },
              [&] {
                  running();
                  showAgain();
              }}},
            {"settimer", {[&] { SetTimer(floor.hwnd(), 7, 1000, nullptr); }, 500, nullptr,
                          [&] { KillTimer(floor.hwnd(), 7); }}},
            {"invalidate-paint-tick",
             {[&] {
                  InvalidateRect(shown, &tickArea, FALSE);
                  loopPass();
              },
              200}},
            {"iswindowvisible", {[&] { IsWindowVisible(shown); }, 20000}},
        };
        const std::vector<double> t = measure(tracing, operations);
        if (!tracing) {
            pieces.push_back({"tick floor: a loop pass delivering a posted WM_TIMER that does nothing", t[0]});
            pieces.push_back({"tick floor: the 16 calls by name, minimal helper", t[1]});
            pieces.push_back({"tick floor: 8 cells and 2 markers written into the DIB", t[3]});
            pieces.push_back({"tick floor: BitBlt of the changed rectangle to the window DC, and a loop pass", t[4]});
            pieces.push_back({"plug-in: a tick on its hidden window (loop pass, minimal helper)", t[5]});
            pieces.push_back({"plug-in: SetTimer, re-arming a timer (a tick does it only when its beat would miss the schedule)", t[6]});
            pieces.push_back({"plug-in: InvalidateRect of a tick's rectangle and the loop pass with its WM_PAINT (how an exposure is answered)", t[7]});
            pieces.push_back({"plug-in: IsWindowVisible, once (asked once per drawing batch)", t[8]});
            rows.push_back({"the stand-in helper: the 16 calls of a step by name", t[2], "", t[1], "-", -1});
        }
    }

    {
        // Every message to one of the plug-in's buttons passes its class's
        // procedure, which hands it on to the system's; the floor's button
        // is of the system's class alone.
        const HWND floorButton = GetWindow(floor.hwnd(), GW_CHILD);
        const std::vector<Named> operations = {
            {"message-plugin-button", {[&] { SendMessageW(start, WM_NULL, 0, 0); }, 20000}},
            {"message-floor-button", {[&] { SendMessageW(floorButton, WM_NULL, 0, 0); }, 20000}},
        };
        const std::vector<double> t = measure(tracing, operations);
        if (!tracing)
            rows.push_back({"a message sent to one of its buttons (through the form's class procedure to the "
                            "system's), against a button of the system's class alone",
                            t[0], "", t[1], "2 x floor", t[0] / t[1] / 2});
    }

    progress("receive mode");
    // ---- receive mode: the band change and the universe
    click(receive);
    LONG level = 0;
    auto message = [&](LONG channel, LONG value) {
        LONG msg = 15, result = 0;
        plugin->MessageHandle(&msg, &channel, &value, &result);
    };
    int floorState = 0;
    {
        const RECT rowArea = [&] {
            const HDC screen = GetDC(nullptr);
            const int dpiX = GetDeviceCaps(screen, LOGPIXELSX), dpiY = GetDeviceCaps(screen, LOGPIXELSY);
            ReleaseDC(nullptr, screen);
            return GridPicture(nullptr, 0, 0, dpiX, dpiY).row(1);
        }();
        auto bandChange = [&] {
            level = level == 200 ? 0 : 200;
            message(1, level);
            loopPass();
        };
        // Row 1, step 30, on screen after one loop pass, in both.
        const POINT cellMiddle = pixelAt(gridLeft + 29 * cellWidth + cellWidth / 2, gridTop + cellHeight / 2);
        for (const auto& [plugInLevel, floorBand, colour] :
             {std::tuple{LONG{200}, 2, RGB(0, 0, 255)}, std::tuple{LONG{0}, 0, RGB(0, 0, 0)}}) {
            message(1, plugInLevel);
            loopPass();
            requireOnScreen(shown, cellMiddle, colour, "the plug-in's band change");
            floor.bandChange(1, floorBand);
            loopPass();
            requireOnScreen(floor.hwnd(), cellMiddle, colour, "the floor's band change");
        }
        const std::vector<Named> operations = {
            {"band-shown", {bandChange, 60}},
            {"band-floor",
             {[&] {
                  floorState = floorState == 2 ? 0 : 2;
                  floor.bandChange(1, floorState);
                  loopPass();
              },
              60}},
            {"band-hidden", {bandChange, 60, hide, showAgain}},
            {"floor-paint-row",
             {[&] {
                  floorState = floorState == 2 ? 0 : 2;
                  floor.paintRow(1, floorState);
              },
              500}},
            {"floor-blit-row",
             {[&] {
                  floor.showOnScreen(rowArea);
                  loopPass();
              },
              200}},
            {"invalidate-paint-row",
             {[&] {
                  InvalidateRect(shown, &rowArea, FALSE);
                  loopPass();
              },
              200}},
            {"messagehandle-foreign", {[&] { message(300, 77); }, 100000}},
        };
        const std::vector<double> t = measure(tracing, operations);
        if (!tracing) {
            rows.push_back({"a band change on a shown window: MessageHandle 15 repaints a row of 60 cells, then a loop "
                            "pass",
                            t[0], "", t[1], "2 x floor", t[0] / t[1] / 2});
            rows.push_back({"MessageHandle, a channel not ours", t[6], "", -1, "1 us", t[6] / 1e-6});
            pieces.push_back({"band change floor: 60 cells written into the DIB", t[3]});
            pieces.push_back({"band change floor: BitBlt of the row to the window DC, and a loop pass", t[4]});
            pieces.push_back({"plug-in: a band change on its hidden window", t[2]});
            pieces.push_back({"plug-in: InvalidateRect of the row and the loop pass with its WM_PAINT (how an exposure is answered)", t[5]});
        }
        if (!tracing) {
            ScreenReaderHook reader;
            const long before = reader.eventsHeard();
            const std::vector<double> t = measure(tracing, {{"band-shown-reader", {bandChange, 60}},
                                                            {"band-floor-reader",
                                                             {[&] {
                                                                  floorState = floorState == 2 ? 0 : 2;
                                                                  floor.bandChange(1, floorState);
                                                                  loopPass();
                                                              },
                                                              60}}});
            // The row is told once the levels rest, when its cells' level
            // differs from the one they had when their changes began: the
            // changes above toggle between full and off, and may have come
            // back where they began. One change more, to the half band,
            // differs from either; then a wait for its telling, with a
            // deadline, not a fixed time a loaded machine may overrun.
            message(1, 60);
            loopPass();
            for (const double until = now() + 10; now() < until && reader.eventsHeard() - before < 1;) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
                loopPass();
            }
            if (reader.eventsHeard() - before < 1) fail("the screen reader's hook heard nothing of the rows received");
            rows.push_back({"the same band change with a screen reader's WinEvent hook listening (the row is told once "
                            "the levels rest)",
                            t[0], "", t[1], "2 x floor", t[0] / t[1] / 2});
            // What telling a row costs when it goes out, raised here on the
            // floor's window: the table's reorder and the focused cell's
            // value change, to a listening reader.
            const std::vector<double> events = measure(tracing, {{"row-told-reader", {[&] {
                                                                      NotifyWinEvent(EVENT_OBJECT_REORDER, floor.hwnd(), 1, CHILDID_SELF);
                                                                      NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, floor.hwnd(), 1, 61);
                                                                  },
                                                                  20}}});
            pieces.push_back({"a screen reader listening: a received row told, the table's reorder and the focused "
                              "cell's value change",
                              events[0]});
        }
    }
    {
        // 22,528 messages a second: our four channels walk full, half,
        // off, ... so every frame changes their band; a loop pass a frame.
        const LONG walk[3] = {200, 60, 0};
        int frame = 0;
        const std::vector<Named> operations = {
            {"universe-frame",
             {[&] {
                  const LONG ours = walk[frame++ % 3];
                  for (LONG channel = 1; channel <= 512; ++channel) message(channel, channel <= 4 ? ours : channel % 256);
                  loopPass();
              },
              44}},
        };
        const std::vector<double> t = measure(tracing, operations);
        if (!tracing) {
            const double share = t[0] * 44;
            char text[32];
            std::snprintf(text, sizeof text, "%.2f %% of a core", share * 100);
            rows.push_back({"a DMX universe at 44 frames/s on a shown window (22,528 messages/s, a loop pass a frame)",
                            share, text, -1, "2 % of a core", share / 0.02});
            // With a reader listening, whom every row's change is told once
            // its levels have rested 100 ms: here they never rest.
            ScreenReaderHook reader;
            const std::vector<double> heard = measure(tracing, operations);
            const double withReader = heard[0] * 44;
            std::snprintf(text, sizeof text, "%.2f %% of a core", withReader * 100);
            rows.push_back({"the same universe with a screen reader's WinEvent hook listening", withReader, text, -1,
                            "2 % of a core", withReader / 0.02});
        }
    }
    if (!tracing) {
        // Receive mode as a console drives our channels: all four ramping
        // up and down (each crossing 25 and 128 four times in 1.5 s) at 44
        // frames a second for 5 s, the grid focused on a cell of channel 2,
        // a screen reader listening. What the plug-in's thread is busy of
        // that time: the messages, the loop passes, and the rows told.
        const auto ramp = [](int row, double seconds) {
            const double phase = std::fmod(seconds + 0.375 * (row - 1), 1.5) / 0.75;
            return static_cast<LONG>(std::lround(255 * (phase < 1 ? phase : 2 - phase)));
        };
        const auto key = [](HWND to, WPARAM code) {
            PostMessageW(to, WM_KEYDOWN, code, 1);
            PostMessageW(to, WM_KEYUP, code, static_cast<LPARAM>(0xC0000001));
            loopPass();
        };
        SetForegroundWindow(shown);
        SetFocus(start);
        key(start, VK_F6);
        if (GetFocus() != shown) fail("F6 did not put the focus in the grid");
        key(shown, VK_DOWN);
        ScreenReaderHook reader;
        const long before = reader.eventsHeard();
        double busy = 0;
        const double began = now();
        for (int frame = 0; frame < 44 * 5; ++frame) {
            const double due = began + frame / 44.0;
            for (double left = due - now(); left > 0; left = due - now()) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::ceil(left * 1000)), QS_ALLINPUT);
                const double woken = now();
                loopPass();
                busy += now() - woken;
            }
            const double at = now();
            for (LONG row = 1; row <= 4; ++row) message(row, ramp(static_cast<int>(row), frame / 44.0));
            loopPass();
            busy += now() - at;
        }
        const double share = busy / (now() - began);
        for (const double until = now() + 5; now() < until && reader.eventsHeard() - before < 5;) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            loopPass();
        }
        const long heard = reader.eventsHeard() - before;
        if (heard < 5) fail("the screen reader's hook heard " + std::to_string(heard) + " events of the ramping rows");
        key(shown, VK_ESCAPE);
        char text[64];
        std::snprintf(text, sizeof text, "%.2f %% of a core (%.1f events/s)", share * 100, heard / 5.0);
        rows.push_back({"receive mode: our four channels ramping at 44 frames/s, the grid focused, a screen reader's "
                        "WinEvent hook listening (its rows told, at most a few events a second)",
                        share, text, -1, "2 % of a core", share / 0.02});
    }
    click(receive);

    progress("ModuleInfo");
    // ---- ModuleInfo
    {
        std::optional<host::DescriptorClass> standInDescriptors;
        auto moduleInfo = [&] {
            ComPtr<_ModuleDescriptor> descriptor;
            module->get_ModuleInfo(&descriptor);
        };
        const std::vector<Named> operations = {
            {"moduleinfo-minimal", {moduleInfo, 200}},
            {"moduleinfo-floor", {[&] { fillDescriptor(window.Get()); }, 200}},
        };
        const std::vector<double> t = measure(tracing, operations);
        // The stand-in's class on its own: registering and revoking it
        // (it also serves other processes) takes long under Wine.
        minimalDescriptors.reset();
        standInDescriptors.emplace();
        const std::vector<double> standInTimes = measure(tracing, {{"moduleinfo-standin", {moduleInfo, 200}}});
        standInDescriptors.reset();
        minimalDescriptors.emplace();
        if (!tracing) {
            rows.push_back({"ModuleInfo, stand-in descriptor", standInTimes[0], "", -1, "-", -1});
            rows.push_back({"ModuleInfo, minimal descriptor: the plug-in's own share", t[0], "", t[1], "-", -1});
        }
    }

    if (!tracing) {
        rows.push_back(coldStartRow);
        rows.push_back(coldStartHeldRow);
        rows.push_back({"loading Brisolt.dll from the build tree (" + sizeText(fileSize(brisolt)) + ")", loadTimes[0],
                        "", loadTimes[2], "-", -1});
        rows.push_back({"loading the packaged Brisolt.dll, unpacked from the release ZIP (" +
                            sizeText(fileSize(packaged)) + ")",
                        loadTimes[1],
                        "", loadTimes[2], "1.2 x floor", loadTimes[1] / loadTimes[2] / 1.2});
        pieces.push_back({"floor: loading the minimal COM DLL (" + sizeText(fileSize(minimal)) + ")", loadTimes[2]});
        const struct {
            const char* what;
            double ColdStart::*step;
        } steps[] = {{"CLSIDFromProgID and CoCreateInstance", &ColdStart::create},
                     {"Init", &ColdStart::init},
                     {"ModuleInfo and its Window", &ColdStart::moduleInfo},
                     {"Show by name", &ColdStart::show},
                     {"hWnd by name", &ColdStart::handle},
                     {"loop passes until painted", &ColdStart::painted}};
        for (const auto& step : steps) {
            pieces.push_back({std::string("cold start, plug-in: ") + step.what, pluginStart.*step.step});
            if (step.step != &ColdStart::init && step.step != &ColdStart::moduleInfo)
                pieces.push_back({std::string("cold start, minimal DLL: ") + step.what, minimalStart.*step.step});
        }
        // Its first window loads comctl32 unless the host has it already.
        pieces.push_back({"cold start, plug-in, comctl32 loaded already: Show by name", pluginStartHeld.show});
    }

    progress("the beat");
    // ---- the beat: 60 steps of the real timer against the clock
    if (!tracing) {
        std::vector<double> stepTimes;
        helper.stepTimes = &stepTimes;
        click(start);
        const double started = now();
        while (stepTimes.size() < 60 && now() - started < 70) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            loopPass();
        }
        click(start);
        helper.stepTimes = nullptr;
        if (stepTimes.size() < 60) fail("the beat: fewer than 60 steps in 70 s");
        const double lateness = stepTimes[59] - started - 60;
        char text[64];
        std::snprintf(text, sizeof text, "%+.1f ms (mean step %.2f ms)", lateness * 1e3,
                      (stepTimes[59] - started) / 60 * 1e3);
        rows.push_back({"the beat: step 60 of the real timer against the clock", std::fabs(lateness), text, -1,
                        "20 ms", std::fabs(lateness) / 0.020});
    }

    SendMessageW(shown, WM_CLOSE, 0, 0);
    VARIANT_BOOL ok = VARIANT_FALSE;
    plugin->Term(&ok);
    window.Reset();
    module.Reset();
    plugin.Reset();
    standIn.Reset();
    minimalDescriptors.reset();
    CoFreeUnusedLibrariesEx(0, 0);
    unregisterMinimalServer();
    if (!tracing) printTables(machine, wine, rows, pieces);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Started this way, the program is the listening process and measures nothing. This is settled
    // before OLE is initialised and before run, which would refuse the option as unknown.
    if (argc == 3 && std::strcmp(argv[1], "--listen-winevents") == 0)
        return listenToWinEvents(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    if (FAILED(OleInitialize(nullptr))) return 1;
    // Stays 1 when run throws, so a script sees the failure. By the time OLE is closed, run has
    // returned or been unwound and its COM pointers are released.
    int status = 1;
    try {
        status = run(argc, argv);
    } catch (const std::exception& error) {
        // platform::Error's text comes with its number.
        std::fprintf(stderr, "plugin_bench: %s\n", error.what());
    }
    OleUninitialize();
    return status;
}
