// IKavrelTool: the host's calls of its tool interface.

#include "frmTutorMain.h"

#include "error.h"

namespace mainwindow {

// Every call of the host's enters as one, also those that do nothing.
HRESULT frmTutorMain::ClearProjectData() noexcept {
    return hostCall(&IKavrelTool::ClearProjectData, [] {});
}
HRESULT frmTutorMain::LoadProjectData() noexcept {
    return hostCall(&IKavrelTool::LoadProjectData, [] {});
}
HRESULT frmTutorMain::SaveProjectData() noexcept {
    return hostCall(&IKavrelTool::SaveProjectData, [] {});
}

HRESULT frmTutorMain::AskToSaveProjectData(VARIANT_BOOL* Result) noexcept {
    return hostCall(&IKavrelTool::AskToSaveProjectData, [&] {
        platform::requirePointers(Result);
        *Result = VARIANT_FALSE;
    });
}

HRESULT frmTutorMain::put_ViewMode(LONG Value) noexcept {
    return hostCall(&IKavrelTool::put_ViewMode, [&] { viewMode = Value; });
}

}  // namespace mainwindow
