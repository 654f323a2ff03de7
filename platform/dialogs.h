#pragma once
// The modal dialogs a form may need, and numeric text read the way the
// user's locale writes numbers.

#include <optional>
#include <string>

#include <windows.h>

namespace platform {

// A modal message with the OK button only and no icon; returns when the
// user has pressed OK (or closed it).
void messageBox(const std::wstring& text, const std::wstring& title);

// A modal prompt: the prompt text, an edit field starting with `initial`,
// OK and Cancel. Returns the entered text; Cancel and the close box return
// the empty text. The dialog takes the platform's default place.
std::wstring inputBox(const std::wstring& prompt, const std::wstring& title, const std::wstring& initial = {});

// The number a text stands for under the user's locale, when the whole
// text converts; the test and the conversion are one, so they can never
// disagree about which texts are numbers.
std::optional<double> numberFromText(const std::wstring& text);

}  // namespace platform
