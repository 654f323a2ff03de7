#include "static_controls.h"

#include "pictures.h"
#include "type_info.h"
#include "window_errors.h"

namespace platform {

namespace {

// Both edges through the form's one mapping, as for buttons.
RECT pixelPlace(const Form& form, const TwipsRect& place) {
    return {form.toPixelsX(place.left), form.toPixelsY(place.top), form.toPixelsX(place.left + place.width),
            form.toPixelsY(place.top + place.height)};
}

HMENU childId(UINT id) { return reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)); }

}  // namespace

Label::Label(Form& form, std::wstring name, std::wstring caption, TwipsRect place,
             std::optional<COLORREF> textColor)
    : FormPart(form, std::move(name)),
      declaredCaption_(std::move(caption)),
      place_(place),
      textColor_(textColor),
      caption_(declaredCaption_) {}

Label::~Label() {
    if (window_ != nullptr) DestroyWindow(window_);
}

void Label::caption(std::wstring text) {
    if (window_ == nullptr) raiseNotLoaded();
    if (!SetWindowTextW(window_, text.c_str())) raiseLastError();
    caption_ = std::move(text);
}

COLORREF Label::textColor() const noexcept { return textColor_.value_or(GetSysColor(COLOR_BTNTEXT)); }

void Label::setProperty(const std::wstring& property, const std::wstring& value) {
    if (_wcsicmp(property.c_str(), L"Caption") != 0) runtime::raiseObjectDoesntSupport();
    caption(value);
}

void Label::create(UINT id) {
    const RECT place = pixelPlace(form(), place_);
    caption_ = declaredCaption_;
    // SS_LEFT wraps at word breaks.
    window_ = CreateWindowExW(0, L"STATIC", caption_.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, place.left,
                              place.top, place.right - place.left, place.bottom - place.top, form().hwnd(),
                              childId(id), thisModule(), nullptr);
    if (window_ == nullptr) raiseLastError();
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

// The label went with its parent.
void Label::forget() noexcept { window_ = nullptr; }

bool Label::receive(UINT, WPARAM, LPARAM) { return false; }

bool Label::answer(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message != WM_CTLCOLORSTATIC || window_ == nullptr || reinterpret_cast<HWND>(lParam) != window_) return false;
    const HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, textColor());
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    return true;
}

PictureBox::PictureBox(Form& form, std::wstring name, TwipsRect place, std::wstring resource)
    : FormPart(form, std::move(name)), place_(place), resource_(std::move(resource)) {}

PictureBox::~PictureBox() {
    if (window_ != nullptr) DestroyWindow(window_);
}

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
    const RECT place = pixelPlace(form(), place_);
    // Owner-drawn: the form passes WM_DRAWITEM on to answer().
    window_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, place.left, place.top,
                              size_.cx, size_.cy, form().hwnd(), childId(id), thisModule(), nullptr);
    if (window_ == nullptr) raiseLastError();
}

// The window went with its parent; the picture goes with it.
void PictureBox::forget() noexcept {
    window_ = nullptr;
    size_ = {};
    dc_.reset();
    bitmap_.reset();
}

bool PictureBox::receive(UINT, WPARAM, LPARAM) { return false; }

bool PictureBox::answer(UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
    if (message != WM_DRAWITEM || window_ == nullptr) return false;
    const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (item.hwndItem != window_) return false;
    BitBlt(item.hDC, 0, 0, size_.cx, size_.cy, dc_.get(), 0, 0, SRCCOPY);
    result = TRUE;
    return true;
}

}  // namespace platform
