#include "static_controls.h"

#include "pictures.h"

namespace platform {

Label::Label(Form& form, std::wstring name, std::wstring caption, TwipsRect place, std::optional<COLORREF> textColor)
    : CaptionedControl(form, std::move(name), std::move(caption)), place_(place), textColor_(textColor) {}

// Looked up at each call, so a label without a colour of its own follows a change of the system
// colours.
COLORREF Label::textColor() const noexcept { return textColor_.value_or(GetSysColor(COLOR_BTNTEXT)); }

void Label::create(UINT id) {
    // SS_LEFT wraps at word breaks.
    createWindow(ControlKind::staticControl, startFromDeclaredCaption(), SS_LEFT | SS_NOPREFIX, pixelPlace(place_), id);
    useDefaultFont();
}

bool Label::receive(UINT, WPARAM, LPARAM) { return false; }

bool Label::answer(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // Without the null test, a label that has no window would match a null lParam.
    if (message != WM_CTLCOLORSTATIC || hwnd() == nullptr || reinterpret_cast<HWND>(lParam) != hwnd()) return false;
    const HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, textColor());
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    // The brush fills the area behind the text and has the same colour as the text background set
    // above. It is a system brush, so nobody has to delete it.
    result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    return true;
}

PictureBox::PictureBox(Form& form, std::wstring name, TwipsRect place, std::wstring resource)
    : ControlPart(form, std::move(name)), place_(place), resource_(std::move(resource)) {}

COLORREF PictureBox::pixel(int x, int y) const {
    if (!dc_ || x < 0 || y < 0 || x >= size_.cx || y >= size_.cy) return CLR_INVALID;
    return GetPixel(dc_.get(), x, y);
}

void PictureBox::create(UINT id) {
    // Drawn once into a picture of our own, then let go: painting only
    // copies that picture.
    {
        const auto picture = loadPictureResource(resource_.c_str());
        const SIZE size = picturePixels(*picture.Get());
        createKeptPicture(size.cx, size.cy, bitmap_, dc_);
        renderPicture(*picture.Get(), dc_.get(), 0, 0);
        size_ = size;
    }
    // Owner-drawn: the form passes WM_DRAWITEM on to answer().
    const RECT place = pixelPlace(place_);
    createWindow(ControlKind::staticControl, L"", SS_OWNERDRAW, {place.left, place.top, place.left + size_.cx, place.top + size_.cy},
                 id);
}

// The window went with its parent; the picture goes with it.
void PictureBox::forget() noexcept {
    ControlPart::forget();
    size_ = {};
    // The DC goes first, as a bitmap still selected into one cannot be deleted.
    dc_.reset();
    bitmap_.reset();
}

bool PictureBox::receive(UINT, WPARAM, LPARAM) { return false; }

bool PictureBox::answer(UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
    if (message != WM_DRAWITEM || hwnd() == nullptr) return false;
    const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (item.hwndItem != hwnd()) return false;
    BitBlt(item.hDC, 0, 0, size_.cx, size_.cy, dc_.get(), 0, 0, SRCCOPY);
    result = TRUE;
    return true;
}

}  // namespace platform
