#include "help_button.h"

#include "frmAbout.h"

#include <string>

namespace helpwindow {

void cmdHelp_Click() {
    for (platform::Form* form : platform::loadedForms()) {
        if (auto* open = dynamic_cast<frmAbout*>(form)) {
            open->show();
            open->focus();
            return;
        }
    }
    // The main window knows the help window only as a form, and its
    // controls by their names.
    platform::Form& about = frmAbout::open();
    about.setControlProperty(L"lblDescription", L"Caption", std::wstring(description));
}

}  // namespace helpwindow
