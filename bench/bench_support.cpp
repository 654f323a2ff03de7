/*
 * Times batches of work on the performance counter and makes late-bound COM calls. medians()
 * gathers one averaged sample per operation and round through now(), then reduces each operation's
 * samples with medianOf(). sendStepByName() builds a step out of myStream() and invokeByName(),
 * which pairs a name lookup with an Invoke. The message-loop functions drain the calling thread's
 * queue, so they must run on the thread that owns the windows.
 */
#include "bench_support.h"

#include <algorithm>
#include <cstdio>

namespace bench {

double now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / frequency;
}

void loopPass() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void loopUntilPainted(HWND window) {
    // Gives up after two seconds, so a window that keeps being invalidated cannot hang the caller.
    const double end = now() + 2;
    do {
        loopPass();
    } while (GetUpdateRect(window, nullptr, FALSE) && now() < end);
}

double medianOf(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    // For an even count this is the upper of the two middle samples: 1, 2, 3, 4 gives index 2, so
    // 3.
    return samples[samples.size() / 2];
}

std::vector<double> medians(int rounds, const std::vector<Operation>& operations) {
    std::vector<std::vector<double>> times(operations.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < operations.size(); ++i) {
            const Operation& operation = operations[i];
            if (operation.before) operation.before();
            const double start = now();
            for (int k = 0; k < operation.count; ++k) operation.each();
            // The clock is read before push_back runs, so growing the vector is not timed. count
            // must be at least 1, as it is the divisor.
            times[i].push_back((now() - start) / operation.count);
            if (operation.after) operation.after();
        }
    }
    std::vector<double> result;
    for (auto& samples : times) result.push_back(medianOf(samples));
    return result;
}

HRESULT invokeByName(IDispatch* object, const wchar_t* name, WORD flags, VARIANT* arguments, UINT count,
                     VARIANT* result) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names = const_cast<LPOLESTR>(name);
    HRESULT hr = object->GetIDsOfNames(IID_NULL, &names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // No named arguments are passed, which suits method calls and property reads.
    DISPPARAMS params{arguments, nullptr, count, 0};
    EXCEPINFO exception{};
    UINT argumentError = 0;
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception, &argumentError);
    if (hr == DISP_E_EXCEPTION) {
        // On DISP_E_EXCEPTION the caller owns these strings; SysFreeString accepts null for those
        // left unset.
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    }
    return hr;
}

namespace {

// MyStream, read anew; null unless it is an object.
IDispatch* myStream(IDispatch* helper) {
    VARIANT stream;
    VariantInit(&stream);
    if (FAILED(invokeByName(helper, L"MyStream", DISPATCH_PROPERTYGET, nullptr, 0, &stream))) return nullptr;
    // The reference held by the variant passes to the caller, who must release it; other results
    // are cleared here.
    if (V_VT(&stream) == VT_DISPATCH && V_DISPATCH(&stream) != nullptr) return V_DISPATCH(&stream);
    VariantClear(&stream);
    return nullptr;
}

}  // namespace

bool sendStepByName(IDispatch* helper, LONG firstChannel, const LONG (&values)[4]) {
    // A failure stops at once, so earlier rows may already have been sent.
    for (int row = 0; row < 4; ++row) {
        IDispatch* stream = myStream(helper);
        if (stream == nullptr) return false;
        HRESULT hr = invokeByName(stream, L"UserInteraction", DISPATCH_METHOD, nullptr, 0, nullptr);
        stream->Release();
        if (FAILED(hr) || (stream = myStream(helper)) == nullptr) return false;
        // A local copy gives the by-reference argument a writable LONG, leaving the caller's const
        // array untouched.
        LONG value = values[row];
        VARIANT arguments[3];
        V_VT(&arguments[0]) = VT_BOOL;
        V_BOOL(&arguments[0]) = VARIANT_TRUE;
        V_VT(&arguments[1]) = VT_I4 | VT_BYREF;
        V_I4REF(&arguments[1]) = &value;
        V_VT(&arguments[2]) = VT_I4;
        V_I4(&arguments[2]) = firstChannel + row;
        hr = invokeByName(stream, L"SetChannel", DISPATCH_METHOD, arguments, 3, nullptr);
        stream->Release();
        if (FAILED(hr)) return false;
    }
    return true;
}

std::string timeText(double seconds) {
    char text[32];
    if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else
        std::snprintf(text, sizeof text, seconds < 10e-6 ? "%.2f us" : "%.1f us", seconds * 1e6);
    return text;
}

std::string ratioText(double ratio) {
    char text[32];
    // 3.456 gives "3.46", 12.3 gives "12".
    std::snprintf(text, sizeof text, ratio < 10 ? "%.2f" : "%.0f", ratio);
    return text;
}

}  // namespace bench
