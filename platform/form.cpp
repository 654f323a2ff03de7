#include "form.h"

#include "controls.h"
#include "form_windows.h"
#include "type_info.h"
#include "window_errors.h"

namespace platform {

namespace {

// Every load of every form has its own number.
unsigned long lastLoad = 0;

// Fixed single border with a caption and a close box, nothing to resize,
// minimise or maximise. The picture is not painted over the controls.
constexpr DWORD formStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_BORDER | WS_CLIPCHILDREN;

DWORD exStyleOf(const FormOptions& options) {
    return options.border == FormBorder::fixedDialog ? WS_EX_DLGMODALFRAME : 0;
}

}  // namespace

FormPart::FormPart(Form& form, std::wstring name) : form_(form), name_(std::move(name)) {
    form.parts_.push_back(this);
}

FormPart::~FormPart() { std::erase(form_.parts_, this); }

void FormPart::setProperty(const std::wstring&, const std::wstring&) {
    runtime::raiseObjectDoesntSupport();
}

void FormPart::runHandler(const std::function<void()>& handler, bool waits) {
    // By its address, which fits the function's own room: no allocation per
    // tick or click. The handler is a part's, and the part its form's; a
    // waiting run happens only while that form's load stands.
    form_.runHandler([h = &handler](Form&) { (*h)(); }, waits);
}

Form::Entry::Entry(Form& form) noexcept : form_(form) { ++form_.entries_; }

Form::Entry::~Entry() {
    if (--form_.entries_ == 0 && form_.deleteWhenUnloaded_ && !form_.loaded()) delete &form_;
}

Form::Form(std::wstring caption, int clientWidth, int clientHeight, FormOptions options)
    : declaredCaption_(std::move(caption)),
      caption_(declaredCaption_),
      clientWidth_(clientWidth),
      clientHeight_(clientHeight),
      options_(options) {
    picture_.overlay(&cueOverlay_);
}

Form::~Form() {
    if (!loaded()) return;
    // The window's last messages must not reach an object half destroyed.
    const HWND window = window_;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    forgetWindow();
    DestroyWindow(window);
    releaseSharedWhenUnused();
}

void Form::load() {
    if (loaded()) return;
    try {
        registerFormClasses(&Form::windowProcedure, &Form::controlProcedure<ControlKind::button>,
                            &Form::controlProcedure<ControlKind::staticControl>);
    } catch (...) {
        releaseSharedWhenUnused();
        throw;
    }
    const int width = toPixelsX(clientWidth_);
    const int height = toPixelsY(clientHeight_);
    const DWORD exStyle = exStyleOf(options_);
    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, formStyle, FALSE, exStyle);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (options_.clientPosition) {
        x = toPixelsX(options_.clientPosition->x) + outer.left;
        y = toPixelsY(options_.clientPosition->y) + outer.top;
    }
    HWND owner = nullptr;
    try {
        if (!options_.showInTaskbar) owner = hiddenOwner();
        // Room on the list for WM_NCCREATE, which cannot fail on it.
        loadedList().reserve(loadedList().size() + 1);
    } catch (...) {
        releaseSharedWhenUnused();
        throw;
    }
    caption_ = declaredCaption_;
    // WM_NCCREATE begins the load (beginLoad).
    if (CreateWindowExW(exStyle, formClass, caption_.c_str(), formStyle, x, y, outer.right - outer.left,
                        outer.bottom - outer.top, owner, nullptr, thisModule(), this) == nullptr) {
        const DWORD error = GetLastError();
        if (window_ != nullptr) forgetWindow();  // a window gone without WM_NCDESTROY
        releaseSharedWhenUnused();
        SetLastError(error);
        raiseLastError();
    }
    try {
        picture_.create(window_, width, height);
        UINT id = 0;
        for (FormPart* part : parts_) part->create(++id);
        hideFocusCues_ = (SendMessageW(window_, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0;
        if (defaultButton_ != nullptr && defaultButton_->hwnd() != nullptr)
            SendMessageW(defaultButton_->hwnd(), BM_SETSTYLE, BS_DEFPUSHBUTTON, FALSE);
    } catch (...) {
        DestroyWindow(window_);
        releaseSharedWhenUnused();
        throw;
    }
    onLoad();
}

void Form::beginLoad(HWND window) noexcept {
    window_ = window;
    load_ = ++lastLoad;
    loadedList().push_back(this);
}

void Form::unload() {
    if (!loaded()) return;
    // A form that deletes itself does so once this has returned.
    const Entry entry(*this);
    // WM_NCDESTROY lets go of the rest.
    if (!DestroyWindow(window_)) raiseLastError();
    releaseSharedWhenUnused();
}

void Form::show() {
    load();
    ShowWindow(window_, SW_SHOW);
}

void Form::hide() {
    if (loaded()) ShowWindow(window_, SW_HIDE);
}

bool Form::visible() const noexcept { return loaded() && IsWindowVisible(window_); }

void Form::caption(std::wstring text) {
    if (!loaded()) raiseNotLoaded();
    if (!SetWindowTextW(window_, text.c_str())) raiseLastError();
    caption_ = std::move(text);
}

void Form::nameControl(FormPart& part, std::wstring name) {
    if (&part.form() != this) throw Error(E_INVALIDARG, L"The control belongs to another form");
    part.name_ = std::move(name);
}

FormPart& Form::control(const std::wstring& name) const {
    for (FormPart* part : parts_)
        if (!part->name_.empty() && _wcsicmp(part->name_.c_str(), name.c_str()) == 0) return *part;
    runtime::raiseObjectDoesntSupport();
}

void Form::setControlProperty(const std::wstring& control, const std::wstring& property, const std::wstring& value) {
    this->control(control).setProperty(property, value);
}

void Form::forgetWindow() noexcept {
    std::erase(loadedList(), this);
    for (FormPart* part : parts_) part->forget();
    picture_.reset();
    window_ = nullptr;
    load_ = 0;
    focused_ = nullptr;
    inPane_ = paneHasFocus_ = false;
    paneReturn_ = nullptr;
    cue_ = {};
    hideFocusCues_ = false;
}

Form* LoadToken::form() const noexcept {
    if (load_ == 0) return nullptr;
    // Only forms on the list are alive, and loaded.
    for (Form* form : loadedList())
        if (form->load_ == load_) return form;
    return nullptr;
}

}  // namespace platform
