#pragma once
// The pane's focus cue (form.h): a ring just inside the cue's rectangle,
// drawn on the screen over what the picture shows there, never into it.
// It is as wide as the system's focus border, and at least 2 pixels at
// 96 dpi (scaled with the display, 3 at 144). Its outer part is a grey
// that stands 4.5:1 apart from black and from white alike, so it shows
// against a light or a dark edge around the cue and against its own inner
// part; the inner part is black or white pixel by pixel, whichever stands
// out more from the picture under it (at least 4.5:1 against any colour).
// The cue thereby stands out from both its sides on any picture, where an
// inverted dotted line is lost on mid-tones.

#include "kept_picture.h"

#include <windows.h>

namespace platform {

// The ring's width at the left and right, and its height at the top and
// bottom, in pixels.
SIZE focusCueBorder() noexcept;

// The ring inside `cue` onto `screen`, read against `picture`, which the
// screen shows there; the caller clips to what it has just copied.
void drawFocusCue(HDC screen, const RECT& cue, const KeptPicture& picture) noexcept;

}  // namespace platform
