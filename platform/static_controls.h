#pragma once
// The controls that show and take nothing: labels and picture boxes.
// Like every part, each comes to life with every load of its form in its
// declared state and is gone at unload; neither takes the focus.

#include "controls.h"
#include "form.h"
#include "gdi_owners.h"
#include "twips.h"

#include <windows.h>

#include <optional>
#include <string>

namespace platform {

// A text in the default GUI font on the face colour, word-wrapped within
// its place, shown as given (an ampersand is no mnemonic).
class Label : public CaptionedControl {
public:
    // Without a text colour, the system's button-text colour.
    Label(Form& form, std::wstring name, std::wstring caption, TwipsRect place,
          std::optional<COLORREF> textColor = std::nullopt);

    COLORREF textColor() const noexcept;

private:
    void create(UINT id) override;
    bool receive(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool answer(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    const TwipsRect place_;
    const std::optional<COLORREF> textColor_;
};

// A picture read from an RCDATA resource of this module at each load, with
// no border. The box takes the picture's size: the declared place gives
// only its top-left corner.
class PictureBox : public ControlPart {
public:
    PictureBox(Form& form, std::wstring name, TwipsRect place, std::wstring resource);

    // The picture's size in pixels; empty while the form is not loaded.
    SIZE size() const noexcept { return size_; }
    // One pixel of the kept picture; CLR_INVALID outside it.
    COLORREF pixel(int x, int y) const;

private:
    void create(UINT id) override;
    void forget() noexcept override;
    bool receive(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool answer(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    const TwipsRect place_;
    const std::wstring resource_;
    SIZE size_{};
    // The bitmap outlives the DC that holds it (members go in reverse).
    unique_hbitmap bitmap_;
    unique_hdc dc_;
};

}  // namespace platform
