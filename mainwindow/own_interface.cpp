// _frmTutorMain, the window's own interface, reached by name through its
// type information.

#include "frmTutorMain.h"

#include "KavrelBrisolt.h"
#include "error.h"

namespace mainwindow {

// A call by name reaches these through the interface's type information,
// its arguments checked and converted on the way; each enters as the
// host's calls of IKavrelTool do.
HRESULT frmTutorMain::Show() noexcept {
    return hostCall(&_frmTutorMain::Show, [&] { show(); });
}

HRESULT frmTutorMain::Hide() noexcept {
    return hostCall(&_frmTutorMain::Hide, [&] { hide(); });
}

HRESULT frmTutorMain::get_Visible(VARIANT_BOOL* Result) noexcept {
    return hostCall(&_frmTutorMain::get_Visible, [&] {
        platform::requirePointers(Result);
        *Result = visible() ? VARIANT_TRUE : VARIANT_FALSE;
    });
}

HRESULT frmTutorMain::put_Visible(VARIANT_BOOL Value) noexcept {
    return hostCall(&_frmTutorMain::put_Visible, [&] {
        if (Value)
            show();
        else
            hide();
    });
}

HRESULT frmTutorMain::get_hWnd(LONG* Result) noexcept {
    return hostCall(&_frmTutorMain::get_hWnd, [&] {
        platform::requirePointers(Result);
        load();
        *Result = static_cast<LONG>(reinterpret_cast<LONG_PTR>(hwnd()));
    });
}

HRESULT frmTutorMain::enlightChannel(short Ch, LONG Status) noexcept {
    return hostCall(&_frmTutorMain::enlightChannel,
                    [&] { enlightRow(std::int16_t{Ch}, static_cast<std::int32_t>(Status)); });
}

HRESULT frmTutorMain::readBrisoltConfigurationData() noexcept {
    return hostCall(&_frmTutorMain::readBrisoltConfigurationData, [] { KavrelBrisolt::readStartAddress(); });
}

}  // namespace mainwindow
