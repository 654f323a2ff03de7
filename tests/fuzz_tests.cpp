// Random automation calls on every interface the library hands out, as a
// careless or hostile script client would make them: random members, flags,
// argument counts, VARIANT types and values at the 16- and 32-bit limits,
// by-reference arguments pointing nowhere. Every call must come back with
// an HRESULT, and when everything is released the library must unload.
//
// The seed is fixed and printed; BRISOLT_FUZZ_SEED and BRISOLT_FUZZ_CALLS
// replay or lengthen a run. A crash prints the seed and the call number;
// BRISOLT_FUZZ_TRACE=N prints every call from the N-th on, and
// BRISOLT_FUZZ_REFS=1 each call after which a passed object's reference
// count changed.

#include "Brisolt.h"
#include "KavrelTypeLib.h"
#include "ModuleDescriptor.h"
#include "StandInHost.h"
#include "com_object.h"
#include "dialog_answerer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

// An object to pass where an object is expected; it counts its references
// so the test can tell that the library kept none of them.
class Probe final : public platform::ComObject<Probe, platform::Plain<IDispatch>> {
public:
    // With no type information and no members, the probe answers a call back into it with a plain
    // failure. It does nothing else, so its reference count is the only trace the library can
    // leave on it.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override {
        if (count) *count = 0;
        return count ? S_OK : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) noexcept override {
        return DISP_E_MEMBERNOTFOUND;
    }
};

// An unset or empty variable gives the fallback. Text is read as decimal, and text that does not
// begin with a number gives 0, not the fallback.
unsigned long envNumber(const char* name, unsigned long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoul(text, nullptr, 10) : fallback;
}

// Global because reportCrash, called by the system, has no other way to get at it.
unsigned long seed = 0;
// Volatile so that every store really happens: the loop never reads it back, only the crash filter
// does. It is -1 whenever the loop is not running.
volatile long currentCall = -1;

// Runs in the crashing process after the fault. It prints what a replay needs, flushes because the
// process is about to end, and passes the exception on so that the system still ends the program
// as a crash.
LONG WINAPI reportCrash(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "fuzz: crashed (0x%08lX) at call %ld of seed %lu; replay with BRISOLT_FUZZ_SEED=%lu\n",
                 info->ExceptionRecord->ExceptionCode, currentCall, seed, seed);
    std::fflush(stderr);
    return EXCEPTION_CONTINUE_SEARCH;
}

// A member as a well-formed call would reach it: its flags and the types
// of its arguments, first to last.
struct Signature {
    const wchar_t* name;
    WORD flags;
    // A result that a direct caller passes as a last pointer is not listed: MessageHandle takes
    // four arguments when called directly but has three types here, since Invoke returns the
    // result through its own VARIANT.
    std::vector<VARTYPE> types;
};

// The dispatch pointer is borrowed from a ComPtr in the test. The ids run parallel to the members:
// ids[i] belongs to members[i], and both are picked with one index.
struct Target {
    const char* what;
    IDispatch* dispatch;
    std::vector<Signature> members;
    std::vector<DISPID> ids;
};

// Values at the edges that matter here: 16 and 32 bits, the band limits,
// the message numbers.
const LONG edges[] = {0, 1, -1, 3, 15, 24, 25, 127, 128, 252, 253, 255, 256, 512, 513,
                      32767, 32768, -32768, -32769, 65535, INT_MAX, INT_MIN, 2, 4, 60, 61};

// Every random choice of a run comes from this one engine, so the order of draws is part of what a
// seed means. One more draw, or a longer list to pick from, changes all the calls after it. The
// arguments it hands out are borrowed: strings and arrays belong to the fuzzer until reset, and
// the probe is passed without a reference being added.
class Fuzzer {
public:
    Fuzzer(unsigned long s, IDispatch* probe) : random_(s), probe_(probe) {}

    LONG edge() { return pick(edges); }

    // One random argument; what it points to lives in this fuzzer until
    // the next call.
    VARIANT argument() {
        VARIANT v;
        VariantInit(&v);
        // Draws 0 to 21. VT_I4 has two of the 22 cases, so it comes twice as often as each other
        // one, and only 21 reaches the default.
        switch (below(22)) {
        case 0: V_VT(&v) = VT_EMPTY; break;
        case 1: V_VT(&v) = VT_NULL; break;
        case 2: V_VT(&v) = VT_I2; V_I2(&v) = static_cast<SHORT>(edge()); break;
        case 3: case 4: V_VT(&v) = VT_I4; V_I4(&v) = edge(); break;
        // Half the time lands between two integers, such as 32767.5, so that a conversion to 16
        // bits has to round right at the limit.
        case 5: V_VT(&v) = VT_R8; V_R8(&v) = edge() + (below(2) ? 0.5 : 0.0); break;
        case 6: V_VT(&v) = VT_BSTR; V_BSTR(&v) = text(); break;
        case 7: V_VT(&v) = VT_BOOL; V_BOOL(&v) = below(2) ? VARIANT_TRUE : VARIANT_FALSE; break;
        // DISP_E_PARAMNOTFOUND is how Automation marks an optional argument left out; E_FAIL is an
        // error value with no such meaning.
        case 8: V_VT(&v) = VT_ERROR; V_ERROR(&v) = below(2) ? DISP_E_PARAMNOTFOUND : E_FAIL; break;
        case 9: V_VT(&v) = VT_DISPATCH; V_DISPATCH(&v) = below(2) ? probe_ : nullptr; break;
        case 10: V_VT(&v) = VT_UNKNOWN; V_UNKNOWN(&v) = below(2) ? probe_ : nullptr; break;
        // One time in three the pointer is null although the type says by reference. The same
        // holds for most by-reference cases below.
        case 11: V_VT(&v) = VT_I4 | VT_BYREF; V_I4REF(&v) = below(3) ? number() : nullptr; break;
        // The assignment yields the slot itself, so its address stays valid after this function
        // returns. With four slots, two arguments of one call may share one, and both then see the
        // value drawn last.
        case 12: V_VT(&v) = VT_I2 | VT_BYREF; V_I2REF(&v) = below(3) ? &(shorts_[below(4)] = static_cast<SHORT>(edge())) : nullptr; break;
        case 13: V_VT(&v) = VT_BSTR | VT_BYREF; V_BSTRREF(&v) = below(3) ? &(bstrRefs_[below(4)] = text()) : nullptr; break;
        case 14: V_VT(&v) = VT_BOOL | VT_BYREF; V_BOOLREF(&v) = below(3) ? &(bools_[below(4)] = VARIANT_TRUE) : nullptr; break;
        case 15: V_VT(&v) = VT_DISPATCH | VT_BYREF; V_DISPATCHREF(&v) = below(3) ? &(objects_[below(4)] = below(2) ? probe_ : nullptr) : nullptr; break;
        case 16: V_VT(&v) = VT_VARIANT | VT_BYREF; V_VARIANTREF(&v) = below(3) ? inner() : nullptr; break;
        case 17: V_VT(&v) = VT_ARRAY | VT_I4; V_ARRAY(&v) = below(3) ? array() : nullptr; break;
        case 18: V_VT(&v) = VT_ARRAY | VT_VARIANT | VT_BYREF; V_ARRAYREF(&v) = below(2) ? &(arrays_[below(4)] = array()) : nullptr; break;
        case 19: V_VT(&v) = VT_UI1; V_UI1(&v) = static_cast<BYTE>(edge()); break;
        // VT_CY counts ten-thousandths. The cast comes before the multiplication, so INT_MAX
        // becomes 21474836470000 without overflowing 32 bits.
        case 20: V_VT(&v) = VT_CY; V_CY(&v).int64 = static_cast<LONGLONG>(edge()) * 10000; break;
        // Types 0 to 79 lie below VT_ARRAY (0x2000) and VT_BYREF (0x4000), so neither bit can be
        // set.
        default: V_VT(&v) = static_cast<VARTYPE>(below(80)); V_I4(&v) = 0; break;  // odd types, no pointers
        }
        return v;
    }

    // An argument of the given type, usually; now and then any argument.
    VARIANT argumentOf(VARTYPE type) {
        // Drawn for each argument separately, so even a well-formed call may carry a wrong type.
        // For the three arguments of Init, all go the typed way in 0.8 * 0.8 * 0.8, about half, of
        // the calls.
        if (below(5) == 0) return argument();
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = type;
        switch (type) {
        case VT_I2: V_I2(&v) = static_cast<SHORT>(edge()); break;
        case VT_I4: V_I4(&v) = edge(); break;
        case VT_BOOL: V_BOOL(&v) = below(2) ? VARIANT_TRUE : VARIANT_FALSE; break;
        // Unlike in argument(), the typed by-reference cases never point to null, so the member
        // has something to read and write.
        case VT_I4 | VT_BYREF: V_I4REF(&v) = number(); break;
        case VT_BSTR | VT_BYREF: V_BSTRREF(&v) = &(bstrRefs_[below(4)] = text()); break;
        case VT_DISPATCH | VT_BYREF: V_DISPATCHREF(&v) = &(objects_[below(4)] = below(2) ? probe_ : nullptr); break;
        // A type without a case here is passed as VT_EMPTY. A new type in the targets table needs
        // its own case, or its member hardly ever gets a fitting argument.
        default: V_VT(&v) = VT_EMPTY; break;
        }
        return v;
    }

    WORD flags() {
        static const WORD choices[] = {DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT,
                                       DISPATCH_PROPERTYPUTREF, DISPATCH_METHOD | DISPATCH_PROPERTYGET, 0};
        // One time in ten any 16-bit value, 0 to 65535; otherwise one of the combinations above,
        // among them 0, which asks for nothing.
        return below(10) == 0 ? static_cast<WORD>(below(0x10000)) : pick(choices);
    }

    // Gives 0 to n - 1. n must be at least 1: for 0 the upper bound would wrap round to the
    // largest unsigned value.
    unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }
    template <class T, size_t N>
    T pick(const T (&items)[N]) { return items[below(N)]; }

    // Each string is recorded in owned_ and freed by reset, so no caller may free it or clear a
    // VARIANT that holds it.
    BSTR text() {
        static const wchar_t* texts[] = {L"", L"0", L"252", L"-7", L"abc", L"1e300", L"\u00e4\u00e4", L"Brisolt"};
        BSTR s = SysAllocString(pick(texts));
        owned_.push_back(s);
        return s;
    }
    LONG* number() { return &(longs_[below(4)] = edge()); }
    VARIANT* inner() {
        // The slot is always made a VT_I4, so it owns nothing that reset would have to free.
        VARIANT& slot = inners_[below(4)];
        VariantInit(&slot);
        V_VT(&slot) = VT_I4;
        V_I4(&slot) = edge();
        return &slot;
    }
    SAFEARRAY* array() {
        SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, 1 + below(3));
        arraysOwned_.push_back(a);
        return a;
    }

    // Frees what the last call's arguments pointed to.
    void reset() {
        // Call this only after Invoke has returned. The slots in bstrRefs_ and arrays_ keep their
        // old pointers afterwards; that does not matter because a slot is always assigned anew
        // before its address is handed out.
        for (BSTR s : owned_) SysFreeString(s);
        owned_.clear();
        for (SAFEARRAY* a : arraysOwned_) SafeArrayDestroy(a);
        arraysOwned_.clear();
    }

private:
    std::mt19937 random_;
    // Not counted: the test holds its own reference to the probe for longer than the fuzzer lives.
    IDispatch* probe_;
    LONG longs_[4] = {};
    SHORT shorts_[4] = {};
    VARIANT_BOOL bools_[4] = {};
    BSTR bstrRefs_[4] = {};
    IDispatch* objects_[4] = {};
    VARIANT inners_[4] = {};
    SAFEARRAY* arrays_[4] = {};
    std::vector<BSTR> owned_;
    std::vector<SAFEARRAY*> arraysOwned_;
};

TEST(Fuzzing, RandomAutomationCallsAreAnsweredAndLeaveNothingBehind) {
    seed = envNumber("BRISOLT_FUZZ_SEED", 20261222);
    const unsigned long calls = envNumber("BRISOLT_FUZZ_CALLS", 100000);
    // Calls from this number on are printed before they are made.
    const unsigned long traceFrom = envNumber("BRISOLT_FUZZ_TRACE", ULONG_MAX);
    std::printf("fuzz: seed %lu, %lu calls\n", seed, calls);
    // Flushed now, so that the seed is on record even if the process dies later.
    std::fflush(stdout);
    // Puts the seed into GoogleTest's report file as well.
    RecordProperty("seed", std::to_string(seed));
    SetUnhandledExceptionFilter(&reportCrash);

    testing_support::registerHostTypeLibrary();
    testing_support::registerPlugin();
    // A delay of 0 unloads idle libraries at once, so a copy left over from an earlier test does
    // not carry its state into this one.
    CoFreeUnusedLibrariesEx(0, 0);
    host::DescriptorClass descriptors;
    ComPtr<Probe> probe = Probe::create();
    // Release returns the count that is left, so the pair reads the count without changing it. The
    // last check of the test compares against this value.
    const ULONG probeAlone = (probe->AddRef(), probe->Release());
    // Prompts that the fuzz opens are answered with "0", messages with OK.
    testing_support::DialogAnswerer answerer({L"Demo Plugin Configuration", L"Brisolt4"}, {});
    {
        // Every reference to the library's objects lives in this block. They must all be gone at
        // its end, before the library is asked whether it can unload.
        ComPtr<IUnknown> object;
        ASSERT_HR(S_OK, CoCreateInstance(CLSID_clsKavrelPlugIn, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)));
        ComPtr<_clsKavrelPlugIn> own;
        ComPtr<IKavrelPlugin> plugin;
        ComPtr<IKavrelModule> module;
        ASSERT_HR(S_OK, object.As(&own));
        ASSERT_HR(S_OK, object.As(&plugin));
        ASSERT_HR(S_OK, object.As(&module));
        ComPtr<_ModuleDescriptor> descriptor;
        ASSERT_HR(S_OK, module->get_ModuleInfo(&descriptor));
        ComPtr<IDispatch> window;
        ASSERT_HR(S_OK, descriptor->get_Window(&window));
        ComPtr<IKavrelTool> tool;
        ASSERT_HR(S_OK, window.As(&tool));
        // Receive mode on, so that channel values reach the grid.
        const HWND hwnd = testing_support::windowHandle(window.Get());
        // Sent, not posted, so the click has been handled before the first random call.
        SendMessageW(FindWindowExW(hwnd, nullptr, nullptr, L"Receive"), BM_CLICK, 0, 0);

        constexpr WORD method = DISPATCH_METHOD, get = DISPATCH_PROPERTYGET, put = DISPATCH_PROPERTYPUT;
        const VARTYPE i4ref = VT_I4 | VT_BYREF, textref = VT_BSTR | VT_BYREF, objectref = VT_DISPATCH | VT_BYREF;
        // The last, empty list of each entry takes the ids, filled in below. Visible stands twice
        // because reading and writing it are separate calls with different flags.
        std::vector<Target> targets = {
            {"_clsKavrelPlugIn", own.Get(), {{L"PluginName", get, {}}}, {}},
            {"IKavrelPlugin",
             plugin.Get(),
             {{L"Disable", method, {}},
              {L"Enable", method, {}},
              {L"Configure", method, {}},
              {L"Init", method, {textref, textref, objectref}},
              {L"MessageHandle", method, {i4ref, i4ref, i4ref}},
              {L"PluginName", get, {}},
              {L"Term", method, {}}},
             {}},
            {"IKavrelModule", module.Get(), {{L"ModuleInfo", get, {}}}, {}},
            {"IKavrelTool",
             tool.Get(),
             {{L"ClearProjectData", method, {}},
              {L"LoadProjectData", method, {}},
              {L"SaveProjectData", method, {}},
              {L"AskToSaveProjectData", method, {}},
              {L"ViewMode", put, {VT_I4}}},
             {}},
            {"frmTutorMain",
             window.Get(),
             {{L"Show", method, {}},
              {L"Hide", method, {}},
              {L"Visible", get, {}},
              {L"Visible", put, {VT_BOOL}},
              {L"hWnd", get, {}},
              {L"enlightChannel", method, {VT_I2, VT_I4}},
              {L"readBrisoltConfigurationData", method, {}}},
             {}},
        };
        for (auto& target : targets)
            for (const Signature& signature : target.members) {
                // Ids are asked of the object by name, not written down here. A misspelt name in
                // the table stops the test before any random call.
                DISPID id = DISPID_UNKNOWN;
                LPOLESTR n = const_cast<LPOLESTR>(signature.name);
                ASSERT_HR(S_OK, target.dispatch->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id)) << target.what;
                target.ids.push_back(id);
            }

        Fuzzer fuzz(seed, probe.Get());
        // Every call made has an answer of the kinds IDispatch gives: S_OK
        // (S_FALSE too, from Invoke) or a failure, never another code.
        long made = 0, answered = 0, succeeded = 0;
        for (unsigned long call = 0; call < calls; ++call) {
            currentCall = static_cast<long>(call);
            // The target is drawn first, then its member. A lone member such as ModuleInfo
            // therefore gets a fifth of the draws, while each of the seven of IKavrelPlugin gets
            // one in 35.
            Target& target = targets[fuzz.below(static_cast<unsigned>(targets.size()))];
            // One call in ten looks up names instead of invoking a member.
            if (fuzz.below(10) == 0) {
                static const wchar_t* names[] = {L"PluginName", L"pluginname", L"Init", L"ModuleInfo", L"Show",
                                                 L"NoSuchMember", L"", L"enlightChannel", L"ViewMode", L"Item"};
                LPOLESTR list[3] = {const_cast<LPOLESTR>(fuzz.pick(names)), const_cast<LPOLESTR>(fuzz.pick(names)),
                                    nullptr};
                DISPID ids[3] = {};
                // 0 to 3 names; a count of 3 takes in the null pointer at the end of the list.
                const UINT count = fuzz.below(4);
                const IID& riid = fuzz.below(8) ? IID_NULL : IID_IDispatch;
                const HRESULT hr = target.dispatch->GetIDsOfNames(riid, fuzz.below(10) ? list : nullptr, count,
                                                                  LOCALE_USER_DEFAULT, fuzz.below(10) ? ids : nullptr);
                ++made;
                // Adds 1 or 0. S_FALSE does not count as an answer here, as it does for Invoke.
                // Lookups are left out of succeeded, so they cannot help to reach the minimum
                // checked after the loop.
                answered += hr == S_OK || FAILED(hr);
                continue;
            }
            const size_t member = fuzz.below(static_cast<unsigned>(target.ids.size()));
            const Signature& signature = target.members[member];
            // The prompts are slow (a dialog each): reach them rarely.
            const bool prompt = wcscmp(signature.name, L"Configure") == 0 ||
                                wcscmp(signature.name, L"readBrisoltConfigurationData") == 0;
            // A skipped prompt is not counted in made. With 100000 calls the two prompting members
            // are drawn about 5100 times, which leaves some 13 calls.
            if (prompt && fuzz.below(400) != 0) continue;
            // Half the calls are well formed but for their values, so that
            // the members' bodies are reached; the rest are anything.
            const bool wellFormed = fuzz.below(2) == 0;
            // The subtraction is unsigned and so wraps instead of overflowing: 0 minus 3 becomes
            // -3, among the reserved negative ids, and INT_MIN minus 5 becomes 2147483643.
            DISPID id = wellFormed || fuzz.below(10) < 7 ? target.ids[member]
                                                         : static_cast<DISPID>(fuzz.edge() - fuzz.below(12));
            const WORD flags = wellFormed ? signature.flags : fuzz.flags();
            // Holds the four arguments a random call can have and the three of the longest
            // signature. A signature with more than five types needs a larger array.
            VARIANT args[5];
            const UINT count = wellFormed ? static_cast<UINT>(signature.types.size()) : fuzz.below(5);
            // DISPPARAMS hold the last argument first.
            for (UINT i = 0; i < count; ++i)
                args[i] = wellFormed ? fuzz.argumentOf(signature.types[count - 1 - i]) : fuzz.argument();
            DISPID named = DISPID_PROPERTYPUT;
            DISPPARAMS params{count ? args : nullptr, nullptr, count, 0};
            // A property put names its new value DISPID_PROPERTYPUT. Well-formed puts always do;
            // one in five of the others leaves the name out.
            if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && count > 0 && (wellFormed || fuzz.below(5))) {
                params.cNamedArgs = 1;
                params.rgdispidNamedArgs = &named;
            } else if (count > 0 && fuzz.below(20) == 0) {
                // An odd name for the argument, and half the time a count of 1 with no list of
                // names behind it.
                named = static_cast<DISPID>(fuzz.edge());
                params.cNamedArgs = 1;
                params.rgdispidNamedArgs = fuzz.below(2) ? &named : nullptr;
            }
            // Printed and flushed before the call, so a call that crashes is the last line. It
            // shows VARIANT types, last argument first, and draws nothing random, so tracing does
            // not change the run. The default, ULONG_MAX, is never reached.
            if (call >= traceFrom) {
                std::printf("call %lu: %s %ls id %ld flags 0x%x args", call, target.what, signature.name, id, flags);
                for (UINT i = 0; i < count; ++i) std::printf(" %u", V_VT(&args[i]));
                std::printf(" named %u\n", params.cNamedArgs);
                std::fflush(stdout);
            }
            VARIANT result;
            VariantInit(&result);
            platform::unique_excepinfo exception;
            UINT argError = 0;
            // Even a well-formed call may get a wrong interface id or null for the result,
            // exception or argument error; only its DISPPARAMS are always there.
            const HRESULT hr = target.dispatch->Invoke(
                id, fuzz.below(20) ? IID_NULL : IID_IDispatch, LOCALE_USER_DEFAULT, flags,
                wellFormed || fuzz.below(50) ? &params : nullptr, fuzz.below(5) ? &result : nullptr,
                fuzz.below(5) ? &exception : nullptr, fuzz.below(5) ? &argError : nullptr);
            ++made;
            answered += hr == S_OK || hr == S_FALSE || FAILED(hr);
            succeeded += SUCCEEDED(hr);
            // Only whether the variable is set matters, not its value: 0 switches this on too.
            if (std::getenv("BRISOLT_FUZZ_REFS")) {
                static ULONG last = 0;
                const ULONG refs = (probe->AddRef(), probe->Release());
                if (refs != last) std::printf("call %lu: %s %ls flags 0x%x hr 0x%08lX probe refs %lu\n", call, target.what, signature.name, flags, static_cast<unsigned long>(hr), refs);
                last = refs;
            }
            // The result belongs to the caller and is cleared here. The arguments are not:
            // clearing them would release a probe reference never added and free strings that
            // reset frees again.
            VariantClear(&result);
            fuzz.reset();
        }
        // A crash from here on is then not blamed on the last random call.
        currentCall = -1;
        std::printf("fuzz: %ld calls made, %ld answered, %ld of them successfully\n", made, answered, succeeded);
        EXPECT_EQ(made, answered) << "calls answered with a code that is neither S_OK, S_FALSE nor a failure";
        // For the default 100000 calls, more than 1000 must succeed. Without this, a run in which
        // nearly everything was refused early would pass.
        EXPECT_GT(succeeded, static_cast<long>(calls / 100)) << "the fuzz should reach the members' bodies too";

        // Still itself afterwards.
        platform::unique_bstr name;
        ASSERT_HR(S_OK, own->get_PluginName(name.put()));
        EXPECT_EQ(L"Kavrel Demo Plugin (Lauflicht)", name.str());
        IDispatch* none = nullptr;
        BSTR empty = nullptr;
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_HR(S_OK, plugin->Init(&empty, &empty, &none, &ok));  // lets go of any probe it took

        // The handle was taken before the loop, and the window may be gone by now. The close is
        // sent, so it is over before the references are released.
        if (IsWindow(hwnd)) SendMessageW(hwnd, WM_CLOSE, 0, 0);
    }
    using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
    // GetModuleHandleW adds no reference, so looking the library up does not keep it loaded.
    HMODULE dll = GetModuleHandleW(L"Brisolt.dll");
    ASSERT_NE(nullptr, dll);
    auto canUnload = reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
    // Must come before the unloading below, after which the function pointer leads nowhere.
    // S_FALSE, the answer for "still in use", is a success code too, so the check is for S_OK
    // itself.
    EXPECT_HR(S_OK, canUnload()) << "every object of the library is gone";
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_EQ(nullptr, GetModuleHandleW(L"Brisolt.dll"));
    // Read after the library has gone, so references it released only while unloading are counted
    // as returned.
    EXPECT_EQ(probeAlone, (probe->AddRef(), probe->Release())) << "no reference to a passed object was kept";
}

}  // namespace
