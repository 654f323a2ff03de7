#pragma once
// The pattern as text, the form a user copies to the clipboard and pastes
// back: four lines, line c for channel row c, character s of it for step
// s, each the cell's code 0, 1 or 2.

#include "KavrelBrisolt.h"

#include <optional>
#include <string>
#include <string_view>

namespace mainwindow {

// Every line ends in CRLF. A code other than 0 and 1 is written 2, as it
// is painted.
std::wstring patternToText(KavrelBrisolt::ChannelStatusTable pattern);

// Lines may end in CRLF or LF, with white space before the break; white
// space around the whole text is dropped. Anything else (a fifth line, a
// short one, a character other than 0, 1 or 2) is no pattern.
std::optional<KavrelBrisolt::ChannelStatusTable> patternFromText(std::wstring_view text);

}  // namespace mainwindow
