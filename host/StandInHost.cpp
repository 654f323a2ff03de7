#include "StandInHost.h"

#include "boundary.h"
#include "com_object.h"
#include "error.h"
#include "kavrel_library.h"
#include "form.h"
#include "owners.h"

#include <algorithm>
#include <map>

namespace host {

using Microsoft::WRL::ComPtr;
using platform::Dual;

namespace {

// Whether the call-th call (from 1) of a member waits.
bool waitsAt(const HostState& state, std::chrono::milliseconds wait, int call) {
    return wait.count() > 0 && state.pumpEvery > 0 && (call - 1) % state.pumpEvery == 0 &&
           std::chrono::steady_clock::now() < state.waitsEnd;
}

// Records each call by name, then fails it or passes it on to the vtable.
template <class I>
class Recording : public Dual<I, contract::kavrelLibrary> {
public:
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* arg_error) noexcept override {
        if (params == nullptr || (params->cArgs != 0 && params->rgvarg == nullptr)) return E_POINTER;
        struct UnderWay {
            HostState& state;
            explicit UnderWay(HostState& s) : state(s) {
                state.deepestCalls = std::max(state.deepestCalls, ++state.callsUnderWay);
            }
            ~UnderWay() { --state.callsUnderWay; }
        } underWay(*state_);
        try {
            record(member, flags, *params);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        if (failingNow()) {
            if (exception == nullptr) return state_->failCode;
            platform::fillExceptionInfo(*exception, state_->failCode, L"Stand-in host", state_->failText.c_str());
            return DISP_E_EXCEPTION;
        }
        return Dual<I, contract::kavrelLibrary>::Invoke(member, riid, locale, flags, params, result, exception,
                                                      arg_error);
    }

protected:
    std::shared_ptr<HostState> state_;

private:
    void record(DISPID member, WORD flags, const DISPPARAMS& params) {
        ++state_->callCount;
        if (!state_->record) return;
        RecordedCall call;
        call.flags = flags;
        call.at = std::chrono::steady_clock::now();
        call.member = nameOf(member);
        for (UINT i = params.cArgs; i-- > 0;) {
            VARIANT& argument = params.rgvarg[i];
            call.types.push_back(V_VT(&argument));
            platform::unique_variant value;
            LONG number = 0;
            if (SUCCEEDED(VariantChangeType(&value, &argument, 0, VT_I4))) number = V_I4(&value);
            call.values.push_back(number);
        }
        state_->calls.push_back(std::move(call));
    }
    // As the type information names the member, asked once per member:
    // a call by name should cost the plug-in what a host's call costs.
    static const std::wstring& nameOf(DISPID member) {
        static std::map<DISPID, std::wstring> names;
        if (const auto known = names.find(member); known != names.end()) return known->second;
        static const std::wstring unknown;
        ComPtr<ITypeInfo> info;
        using Own = Dual<I, contract::kavrelLibrary>;
        if (FAILED(Own::typeInfo().get(&info))) return unknown;
        platform::unique_bstr name;
        UINT found = 0;
        if (FAILED(info->GetNames(member, name.put(), 1, &found)) || found != 1) return unknown;
        return names.emplace(member, name.str()).first->second;
    }
    bool failingNow() const {
        return state_->failAt != 0 && state_->callCount == state_->failAt;
    }
};

class Stream final : public platform::ComObject<Stream, Recording<IKavrelStream>> {
public:
    explicit Stream(std::shared_ptr<HostState> state) { state_ = std::move(state); }

    HRESULT STDMETHODCALLTYPE UserInteraction() noexcept override {
        // As a host's modal wait does: the thread's messages are dispatched
        // until the time is up.
        if (waitsAt(*state_, state_->pumpInUserInteraction, ++state_->userInteractions))
            platform::pumpMessagesFor(state_->pumpInUserInteraction);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetChannel(LONG Channel, LONG* Value, VARIANT_BOOL Flag) noexcept override {
        const HRESULT hr = platform::comBoundary(__uuidof(IKavrelStream), [&] {
            platform::requirePointers(Value);
            if (Channel < 1 || Channel > HostState::universeSize) {
                ++state_->ignoredChannels;
                if (state_->onChannel) state_->onChannel({Channel, *Value, false, true});
                return;
            }
            const bool changed = state_->levels[Channel] != *Value;
            state_->levels[Channel] = *Value;
            if (state_->onChannel) state_->onChannel({Channel, *Value, changed, false});
        });
        // The level is out before the host waits.
        if (waitsAt(*state_, state_->pumpInSetChannel, ++state_->setChannels))
            platform::pumpMessagesFor(state_->pumpInSetChannel);
        return hr;
    }
};

class Helper final : public platform::ComObject<Helper, Recording<IKavrelPluginHelper>> {
public:
    explicit Helper(std::shared_ptr<HostState> state) { state_ = std::move(state); }

    HRESULT STDMETHODCALLTYPE get_MyStream(IDispatch** Result) noexcept override {
        return platform::comBoundary(__uuidof(IKavrelPluginHelper), [&] {
            platform::requirePointers(Result);
            *Result = nullptr;
            switch (state_->streamAnswer) {
            case StreamAnswer::Object:
                // One stream for every MyStream, as a host keeps one.
                if (!stream_) stream_ = Stream::create(state_);
                if (!stream_) throw std::bad_alloc();
                *Result = static_cast<IKavrelStream*>(ComPtr<Stream>(stream_).Detach());
                break;
            case StreamAnswer::Nothing:
            case StreamAnswer::Number:
                break;
            }
        });
    }

    // A MyStream that yields a number cannot be typed through the vtable,
    // so the by-name path answers it here.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* arg_error) noexcept override {
        const HRESULT hr = Recording::Invoke(member, riid, locale, flags, params, result, exception, arg_error);
        if (SUCCEEDED(hr) && state_->streamAnswer == StreamAnswer::Number && result != nullptr) {
            VariantClear(result);
            V_VT(result) = VT_I4;
            V_I4(result) = 42;
        }
        return hr;
    }

private:
    ComPtr<Stream> stream_;
};

}  // namespace

ComPtr<IKavrelPluginHelper> createHelper(std::shared_ptr<HostState> state) {
    ComPtr<Helper> helper = Helper::create(std::move(state));
    if (!helper) throw std::bad_alloc();
    return ComPtr<IKavrelPluginHelper>(static_cast<IKavrelPluginHelper*>(helper.Get()));
}

}  // namespace host
