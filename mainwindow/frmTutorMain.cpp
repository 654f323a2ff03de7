#include "frmTutorMain.h"

#include "KavrelBrisolt.h"
#include "boundary.h"
#include "dialogs.h"
#include "error.h"
#include "events.h"
#include "help_button.h"
#include "owners.h"

#include <cmath>
#include <cwctype>

namespace mainwindow {

using KavrelBrisolt::state;
using platform::com_boundary;

namespace {

constexpr wchar_t applicationTitle[] = L"Brisolt4";

Microsoft::WRL::ComPtr<frmTutorMain>& sharedInstance() {
    static Microsoft::WRL::ComPtr<frmTutorMain> instance;
    return instance;
}

}  // namespace

frmTutorMain& sharedMainWindow() {
    auto& instance = sharedInstance();
    if (!instance) {
        instance = frmTutorMain::create();
        if (!instance) throw std::bad_alloc();
    }
    return *instance.Get();
}

bool sharedMainWindowIdle() noexcept {
    const auto& instance = sharedInstance();
    return instance && instance->references() == 1 && !instance->loaded();
}

void abandonSharedMainWindow() noexcept { sharedInstance().Detach(); }

frmTutorMain::frmTutorMain()
    : Form(L"Brisolt", 7908, 1668),
      cmdStart(*this, L"Start", {4680, 1200, 855, 375}, [this] { cmdStart_Click(); }),
      cmdHelp(*this, L"Help", {6840, 1200, 855, 375}, [] { helpwindow::cmdHelp_Click(); }),
      cmdReceive(*this, L"Receive", {5760, 1200, 855, 375}, [this] { cmdReceive_Click(); }),
      cmdDimm(*this, L"Dim", {240, 1200, 855, 375}, [this] { cmdDimm_Click(); }),
      timLLTimer(*this, 1000, [this] { timLLTimer_Timer(); }) {}

// ------------------------------------------------------------ painting

COLORREF frmTutorMain::paletteColor(int index) {
    if (index < 0 || index > 15) platform::runtime_error::raise_subscript_out_of_range();
    if (index == 7) return RGB(192, 192, 192);
    if (index == 8) return RGB(128, 128, 128);
    const BYTE on = index < 8 ? 128 : 255;
    return RGB(index & 4 ? on : 0, index & 2 ? on : 0, index & 1 ? on : 0);
}

void frmTutorMain::initGrid() {
    state.channelStatus.clear();
    channelColor[0] = 1;
    channelColor[1] = 6;
    channelColor[2] = 4;
    channelColor[3] = 2;
    gridLeft = 200;
    gridTop = 240;
    gridWidth = 7500;
    gridHeight = 800;
}

void frmTutorMain::onLoad() {
    initGrid();
    filledBox(gridLeft - 30, gridTop - 30, gridLeft + gridWidth + 30, gridTop + gridHeight + 30, paletteColor(0));
    for (int j = 0; j <= 4; ++j)
        line(gridLeft, gridTop + 200 * j, gridLeft + gridWidth, gridTop + 200 * j, paletteColor(15));
    for (int i = 0; i <= 60; ++i)
        line(gridLeft + 125 * i, gridTop, gridLeft + 125 * i, gridTop + gridHeight, paletteColor(15));
}

void frmTutorMain::drawCell(std::int16_t step, std::int16_t channel, bool highlight) {
    const int x = gridLeft + (step - 1) * 125;
    const int y = gridTop + (channel - 1) * 200;
    const std::int32_t v = state.channelStatus(step, channel);  // the range test, before any paint
    const int color = v == KavrelBrisolt::cellOff ? 0 : channelColor[channel - 1] + (highlight ? 8 : 0);
    const int top = v == KavrelBrisolt::cellHalf ? y + 100 : y;
    filledBox(x, top, x + 125, y + 200, paletteColor(color));
    box(x, y, x + 125, y + 200, paletteColor(15));
}

void frmTutorMain::drawStepMarker(std::int16_t step, bool on) {
    const int m = gridLeft + (step - 1) * 125;
    filledBox(m + 40, 120, m + 85, 160, paletteColor(on ? 12 : 0));
}

void frmTutorMain::enlightChannel(std::int16_t Ch, std::int32_t Status) {
    if (Ch < 1 || Ch > KavrelBrisolt::channelCount) platform::runtime_error::raise_subscript_out_of_range();
    // Loading clears the pattern, so it must come before the row is set.
    load();
    DrawingBatch batch(*this);
    for (std::int16_t step = 1; step <= KavrelBrisolt::stepCount; ++step) {
        state.channelStatus(step, Ch) = Status;
        drawCell(step, Ch, true);
    }
}

void frmTutorMain::readBrisoltConfigurationData() { KavrelBrisolt::readStartAddress(); }

// ------------------------------------------------------- the running light

void frmTutorMain::cmdStart_Click() {
    if (timLLTimer.enabled()) {
        timLLTimer.enabled(false);
        cmdStart.caption(L"Start");
        return;
    }
    state.currentStep = 1;
    timLLTimer.enabled(true);
    cmdStart.caption(L"Stop");
}

void frmTutorMain::tick() {
    DrawingBatch batch(*this);
    state.previousStep = state.currentStep;
    state.currentStep = static_cast<std::int16_t>(state.currentStep % 60 + 1);
    for (std::int16_t channel = 1; channel <= 4; ++channel) {
        drawCell(state.currentStep, channel, true);
        if (state.channelStatus(state.previousStep, channel) != KavrelBrisolt::cellOff) drawCell(state.previousStep, channel, false);
    }
    const unsigned load = loadCount();
    KavrelBrisolt::sendStep(state.currentStep);
    // The host may have closed the window inside its calls, or closed it
    // and shown it anew: this step belongs to a picture that is gone.
    if (!loaded() || loadCount() != load) return;
    drawStepMarker(state.currentStep, true);
    drawStepMarker(state.previousStep, false);
}

// A step that cannot be sent stops the light and says why, once: a host
// that is gone would otherwise bring up a message every second.
void frmTutorMain::timLLTimer_Timer() {
    const unsigned load = loadCount();
    try {
        tick();
    } catch (const platform::Error& error) {
        // A window closed meanwhile took its light with it.
        if (loaded() && loadCount() == load) {
            timLLTimer.enabled(false);
            cmdStart.caption(L"Start");
        }
        platform::messageBox(error.text(), applicationTitle);
    }
}

// The buttons' and the mouse's failures are shown as the tick's are; the
// window stays as the failure left it.
void frmTutorMain::onError(const platform::Error& error) { platform::messageBox(error.text(), applicationTitle); }

// ------------------------------------------------------------ editing

void frmTutorMain::onMouseDown(platform::MouseButton, int, float x, float y) {
    if (!(gridLeft < x && x < gridLeft + gridWidth && gridTop < y && y < gridTop + gridHeight)) return;
    hitTest(x, y);
    std::int32_t& cell = state.channelStatus(clickStep, clickChannel);
    if (cell != KavrelBrisolt::cellOff)
        cell = KavrelBrisolt::cellOff;
    else
        cell = dimMode ? KavrelBrisolt::cellHalf : KavrelBrisolt::cellFull;
    drawCell(clickStep, clickChannel, false);
}

void frmTutorMain::hitTest(float x, float y) {
    clickStep = static_cast<std::int16_t>(std::floor((static_cast<double>(x) - gridLeft) / 125) + 1);
    clickChannel = static_cast<std::int16_t>(std::floor((static_cast<double>(y) - gridTop) / 200) + 1);
}

// The caption names the mode now in force.
void frmTutorMain::cmdDimm_Click() {
    cmdDimm.caption(dimMode ? L"Full" : L"Dim");
    dimMode = !dimMode;
}

void frmTutorMain::cmdReceive_Click() {
    state.receiveMode = !state.receiveMode;
    cmdReceive.caption(state.receiveMode ? L"Receive" : L"Send");
}

// ------------------------------------------------------------ IKavrelTool

// Every call of the host's is an event of the plug-in (events.h), also
// those that do nothing.
HRESULT frmTutorMain::ClearProjectData() noexcept {
    const platform::EventUnderWay event;
    return S_OK;
}
HRESULT frmTutorMain::LoadProjectData() noexcept {
    const platform::EventUnderWay event;
    return S_OK;
}
HRESULT frmTutorMain::SaveProjectData() noexcept {
    const platform::EventUnderWay event;
    return S_OK;
}

HRESULT frmTutorMain::AskToSaveProjectData(VARIANT_BOOL* Result) noexcept {
    const platform::EventUnderWay event;
    return com_boundary(__uuidof(IKavrelTool), [&] {
        platform::require_pointers(Result);
        *Result = VARIANT_FALSE;
    });
}

HRESULT frmTutorMain::put_ViewMode(LONG Value) noexcept {
    const platform::EventUnderWay event;
    viewMode = Value;
    return S_OK;
}

// ------------------------------------------------- the window's own interface

namespace {

enum MemberId : DISPID { idShow = 1, idHide, idVisible, idHwnd, idEnlightChannel, idReadConfiguration };

struct Member {
    const wchar_t* name;
    DISPID id;
};

const Member members[] = {
    {L"Show", idShow},
    {L"Hide", idHide},
    {L"Visible", idVisible},
    {L"hWnd", idHwnd},
    {L"enlightChannel", idEnlightChannel},
    {L"readBrisoltConfigurationData", idReadConfiguration},
};

void requireArguments(const DISPPARAMS& params, UINT count) {
    if (params.cArgs != count) throw platform::Error(DISP_E_BADPARAMCOUNT, platform::message_of(DISP_E_BADPARAMCOUNT));
}

// Argument `position` (0 first) converted to `type`, as the automation
// runtime converts it.
platform::unique_variant argument(DISPPARAMS& params, UINT position, VARTYPE type, UINT* arg_error) {
    platform::unique_variant value;
    const HRESULT hr = DispGetParam(&params, position, type, value.put(), arg_error);
    if (FAILED(hr)) throw platform::Error(hr, platform::message_of(hr));
    return value;
}

}  // namespace

frmTutorMain& WindowDispatch::window() { return static_cast<frmTutorMain&>(*this); }

HRESULT WindowDispatch::GetTypeInfoCount(UINT* count) noexcept {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT WindowDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT WindowDispatch::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (names == nullptr || ids == nullptr || count == 0) return E_POINTER;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (names[0] == nullptr) return E_POINTER;
    for (const Member& member : members) {
        if (_wcsicmp(member.name, names[0]) == 0) {
            ids[0] = member.id;
            // None of the members has named arguments.
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT WindowDispatch::Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* exception, UINT* arg_error) noexcept {
    const platform::EventUnderWay event;
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (const HRESULT bad = platform::check_dispatch_params(params, arg_error); FAILED(bad)) return bad;
    if (result != nullptr) VariantInit(result);
    // DispGetParam writes the failing argument's index without looking.
    UINT failedArgument = 0;
    struct CopyOut {
        UINT* to;
        UINT& from;
        ~CopyOut() {
            if (to != nullptr) *to = from;
        }
    } copyOut{arg_error, failedArgument};
    arg_error = &failedArgument;
    const bool method = flags & DISPATCH_METHOD;
    const bool get = flags & DISPATCH_PROPERTYGET;
    const bool put = flags & DISPATCH_PROPERTYPUT;
    if (!put && params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    if (put && (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
        return DISP_E_PARAMNOTOPTIONAL;

    HRESULT outcome = DISP_E_MEMBERNOTFOUND;
    const HRESULT hr = com_boundary(__uuidof(_frmTutorMain), [&] {
        frmTutorMain& form = window();
        switch (member) {
        case idShow:
            if (!method) return;
            requireArguments(*params, 0);
            form.show();
            break;
        case idHide:
            if (!method) return;
            requireArguments(*params, 0);
            form.hide();
            break;
        case idVisible:
            if (put) {
                requireArguments(*params, 1);
                platform::unique_variant visible = argument(*params, DISPID_PROPERTYPUT, VT_BOOL, arg_error);
                if (V_BOOL(&visible))
                    form.show();
                else
                    form.hide();
            } else if (get) {
                requireArguments(*params, 0);
                if (result) {
                    V_VT(result) = VT_BOOL;
                    V_BOOL(result) = form.visible() ? VARIANT_TRUE : VARIANT_FALSE;
                }
            } else {
                return;
            }
            break;
        case idHwnd:
            if (!get || put) return;
            requireArguments(*params, 0);
            form.load();  // reading the handle brings the window into being
            if (result) {
                V_VT(result) = VT_I4;
                V_I4(result) = static_cast<LONG>(reinterpret_cast<LONG_PTR>(form.hwnd()));
            }
            break;
        case idEnlightChannel: {
            if (!method) return;
            requireArguments(*params, 2);
            platform::unique_variant ch = argument(*params, 0, VT_I2, arg_error);
            platform::unique_variant status = argument(*params, 1, VT_I4, arg_error);
            form.enlightChannel(V_I2(&ch), V_I4(&status));
            break;
        }
        case idReadConfiguration:
            if (!method) return;
            requireArguments(*params, 0);
            form.readBrisoltConfigurationData();
            break;
        default:
            return;
        }
        outcome = S_OK;
    });
    if (FAILED(hr)) {
        if (hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW ||
            hr == DISP_E_PARAMNOTFOUND)
            return hr;
        if (exception != nullptr) {
            *exception = EXCEPINFO{};
            exception->scode = hr;
            exception->bstrSource = SysAllocString(L"Brisolt");
            platform::unique_bstr description;
            Microsoft::WRL::ComPtr<IErrorInfo> info;
            if (GetErrorInfo(0, &info) == S_OK && info) {
                info->GetDescription(description.put());
                SetErrorInfo(0, info.Get());  // leave it for a caller that asks
            }
            exception->bstrDescription = description.release();
        }
        return DISP_E_EXCEPTION;
    }
    return outcome;
}

}  // namespace mainwindow
