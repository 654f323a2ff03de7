#include "frmAbout.h"

#include "version.h"

#include <memory>

namespace helpwindow {

namespace {

// The application's title is the product's name of the version block.
constexpr wchar_t applicationTitle[] = L"" BRISOLT_PRODUCT_NAME;

// The picture is RCDATA of Brisolt.dll (plugin/Brisolt.rc).
constexpr wchar_t iconResource[] = L"HELP_ICON";

constexpr COLORREF black = RGB(0, 0, 0);

struct LineShape {
    int x1, y1, x2, y2;
    COLORREF color;
    int width;  // pixels
};

// Line1(0) and Line1(1), an etched separator above the OK button: the grey
// line is drawn over the upper row of the white one, so the white shows
// below it (and past its right end).
const LineShape Line1[] = {
    {0, 3483, 5555, 3483, RGB(255, 255, 255), 2},
    {-120, 3483, 5450, 3483, RGB(128, 128, 128), 1},
};

platform::FormOptions aboutOptions() {
    platform::FormOptions options;
    options.border = platform::FormBorder::fixedDialog;
    options.showInTaskbar = false;
    options.clientPosition = POINT{2340, 1932};
    return options;
}

}  // namespace

frmAbout::frmAbout()
    : Form(L"Info", 5736, 4068, aboutOptions()),
      cmdOK(*this, L"OK", {4245, 3600, 1260, 345}, [this] { cmdOK_Click(); }),
      picIcon(*this, L"picIcon", {240, 240, 708, 708}, iconResource),
      lblDescription(*this, L"lblDescription", L"", {1080, 1125, 3885, 2130}, black),
      lblTitle(*this, L"lblTitle", L"Kavrel Plugin Brisolt (Demo)", {1050, 240, 3885, 480}, black),
      lblVersion(*this, L"lblVersion", L"Version 0.2 (Brisolt Project)", {1050, 780, 3885, 225}) {
    nameControl(cmdOK, L"cmdOK");
    defaultButton(cmdOK);
    cancelButton(cmdOK);
}

platform::Form& frmAbout::open() {
    auto about = std::make_unique<frmAbout>();
    about->show();
    // From here on the window owns the object.
    about->deleteWhenUnloaded();
    return *about.release();
}

void frmAbout::onLoad() {
    caption(L"Info zu " + std::wstring(applicationTitle));
    for (const LineShape& shape : Line1) line(shape.x1, shape.y1, shape.x2, shape.y2, shape.color, shape.width);
}

void frmAbout::cmdOK_Click() { unload(); }

}  // namespace helpwindow
