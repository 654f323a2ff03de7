// The window's controls, and the one shared instance of the loaded
// library.

#include "frmTutorMain.h"

#include "help_button.h"

#include <new>

namespace mainwindow {

namespace {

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
        instance->keptByModule();
    }
    return *instance.Get();
}

void abandonSharedMainWindow() noexcept { sharedInstance().Detach(); }

frmTutorMain::frmTutorMain()
    : Form(L"Brisolt", 7908, 1668),
      cmdStart(*this, L"Start", {4680, 1200, 855, 375}, [this] { cmdStart_Click(); }),
      cmdHelp(*this, L"Help", {6840, 1200, 855, 375}, [] { helpwindow::cmdHelp_Click(); }),
      cmdReceive(*this, L"Receive", {5760, 1200, 855, 375}, [this] { cmdReceive_Click(); }),
      cmdDimm(*this, L"Dim", {240, 1200, 855, 375}, [this] { cmdDimm_Click(); }),
      timLLTimer(*this, 1000, [this] { timLLTimer_Timer(); }) {
    hasPane();  // the grid
}

}  // namespace mainwindow
