#pragma once
// The help window: what the plug-in is, its version and how the main
// window is used. A dialog frame with a close box only, modeless, owned by
// none of the plug-in's windows, without a taskbar button. Opened by the
// main window's Help button (help_button.h), which sets its description.

#include "controls.h"
#include "form.h"
#include "module_lifetime.h"
#include "static_controls.h"

namespace helpwindow {

class frmAbout final : public platform::Form {
public:
    frmAbout();

    // A new help window, shown. Its object frees itself once the window is
    // unloaded, so the caller must not hold on to it past that.
    static platform::Form& open();

    // For tests, which drive the window directly: what they may look at
    // and press. Not part of any interface a host sees.
    platform::CommandButton& okButton() noexcept { return cmdOK; }
    platform::PictureBox& icon() noexcept { return picIcon; }
    platform::Label& descriptionLabel() noexcept { return lblDescription; }
    platform::Label& titleLabel() noexcept { return lblTitle; }
    platform::Label& versionLabel() noexcept { return lblVersion; }

protected:
    void onLoad() override;  // Form_Load

private:
    void cmdOK_Click();

    // Its code must stay loaded while the object lives, also between the
    // window's end and the object's.
    platform::ModuleReference moduleReference_;

    // Declared in tab order.
    platform::CommandButton cmdOK;
    platform::PictureBox picIcon;
    platform::Label lblDescription;
    platform::Label lblTitle;
    platform::Label lblVersion;
};

}  // namespace helpwindow
