// IKavrelTool: the host's calls of its tool interface.

#include "frmTutorMain.h"

#include "boundary.h"
#include "error.h"
#include "events.h"

namespace mainwindow {

using platform::comBoundary;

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
    return comBoundary(__uuidof(IKavrelTool), [&] {
        platform::requirePointers(Result);
        *Result = VARIANT_FALSE;
    });
}

HRESULT frmTutorMain::put_ViewMode(LONG Value) noexcept {
    const platform::EventUnderWay event;
    viewMode = Value;
    return S_OK;
}

}  // namespace mainwindow
