#pragma once
// The stand-in host's helper object and its stream: what a plug-in gets in
// Init and sends DMX through. They keep a 512-channel universe, record
// every call that arrives by name with the VARIANT types it came with, and
// can be told to fail at a given call, so tests see exactly what the
// plug-in did.

#include "KavrelTypeLib.h"

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {

struct RecordedCall {
    std::wstring member;          // as named by the type information
    WORD flags = 0;               // DISPATCH_METHOD, DISPATCH_PROPERTYGET, ...
    std::vector<VARTYPE> types;   // argument types, in declaration order
    std::vector<LONG> values;     // argument values (dereferenced), where numeric
    std::chrono::steady_clock::time_point at;  // when it arrived
};

// One SetChannel as the universe took it: a level for a channel 1..512
// (changed or sent again), or a call on any other channel, ignored.
struct ChannelEvent {
    LONG channel = 0;
    LONG level = 0;
    bool changed = false;
    bool ignored = false;
};

// What MyStream answers with.
enum class StreamAnswer { Object, Nothing, Number };

class HostState {
public:
    static constexpr int universeSize = 512;

    std::vector<RecordedCall> calls;
    // Off, calls are only counted (for benchmarks).
    bool record = true;
    // Calls since the last clearCalls, recorded or not.
    int callCount = 0;
    void clearCalls() {
        calls.clear();
        callCount = 0;
    }

    // Fail the call with this 1-based number (0: never), by name or vtable.
    int failAt = 0;
    HRESULT failCode = static_cast<HRESULT>(0x80040201);
    std::wstring failText = L"The stand-in host refused the call";

    StreamAnswer streamAnswer = StreamAnswer::Object;

    // A host's modal wait: UserInteraction and SetChannel run a message
    // loop (PeekMessage, DispatchMessage) for this long before they
    // return, at every pumpEvery-th call of each, from its first one
    // (0: they return at once).
    std::chrono::milliseconds pumpInUserInteraction{0};
    std::chrono::milliseconds pumpInSetChannel{0};
    int pumpEvery = 1;
    // No wait begins after this, so a plug-in that piles call upon call
    // comes to an end.
    std::chrono::steady_clock::time_point waitsEnd = std::chrono::steady_clock::time_point::max();
    int userInteractions = 0;
    int setChannels = 0;

    // Calls by name under way now, and the most that ever were at once.
    int callsUnderWay = 0;
    int deepestCalls = 0;

    // Level of DMX channel 1..512; index 0 unused.
    std::array<LONG, universeSize + 1> levels{};
    // SetChannel calls whose channel lay outside 1..512.
    int ignoredChannels = 0;

    // Told of each SetChannel after the state above is updated: the host's
    // window and outputs follow the universe through it. It must not
    // throw: the plug-in would see its SetChannel fail.
    std::function<void(const ChannelEvent&)> onChannel;
};

// A helper whose MyStream yields a stream on the same state.
Microsoft::WRL::ComPtr<IKavrelPluginHelper> createHelper(std::shared_ptr<HostState> state);

}  // namespace host
