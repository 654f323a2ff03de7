// _frmTutorMain, the window's own interface, reached by name through its
// type information.

#include "frmTutorMain.h"

#include "KavrelBrisolt.h"
#include "boundary.h"
#include "error.h"
#include "events.h"

namespace mainwindow {

using platform::comBoundary;

// A call by name reaches these through the interface's type information,
// its arguments checked and converted on the way; each is an event of the
// plug-in, as the host's calls of IKavrelTool are.
HRESULT frmTutorMain::Show() noexcept {
    const platform::EventUnderWay event;
    return comBoundary(__uuidof(_frmTutorMain), [&] { show(); });
}

HRESULT frmTutorMain::Hide() noexcept {
    const platform::EventUnderWay event;
    return comBoundary(__uuidof(_frmTutorMain), [&] { hide(); });
}

HRESULT frmTutorMain::get_Visible(VARIANT_BOOL* Result) noexcept {
    const platform::EventUnderWay event;
    return comBoundary(__uuidof(_frmTutorMain), [&] {
        platform::requirePointers(Result);
        *Result = visible() ? VARIANT_TRUE : VARIANT_FALSE;
    });
}

HRESULT frmTutorMain::put_Visible(VARIANT_BOOL Value) noexcept {
    const platform::EventUnderWay event;
    return comBoundary(__uuidof(_frmTutorMain), [&] {
        if (Value)
            show();
        else
            hide();
    });
}

HRESULT frmTutorMain::get_hWnd(LONG* Result) noexcept {
    const platform::EventUnderWay event;
    return comBoundary(__uuidof(_frmTutorMain), [&] {
        platform::requirePointers(Result);
        load();
        *Result = static_cast<LONG>(reinterpret_cast<LONG_PTR>(hwnd()));
    });
}

HRESULT frmTutorMain::enlightChannel(short Ch, LONG Status) noexcept {
    const platform::EventUnderWay event;
    return comBoundary(__uuidof(_frmTutorMain),
                        [&] { enlightChannel(std::int16_t{Ch}, static_cast<std::int32_t>(Status)); });
}

HRESULT frmTutorMain::readBrisoltConfigurationData() noexcept {
    const platform::EventUnderWay event;
    return comBoundary(__uuidof(_frmTutorMain), [] { KavrelBrisolt::readStartAddress(); });
}

}  // namespace mainwindow
