// The start-address prompt: asked again until the answer will do.

#include "KavrelBrisolt.h"

#include "dialogs.h"
#include "error.h"
#include "version.h"

#include <climits>
#include <cmath>

namespace KavrelBrisolt {

using platform::runtime::raiseOverflow;

void readStartAddress() {
    constexpr wchar_t title[] = L"" BRISOLT_PRODUCT_NAME;
    for (;;) {
        const std::wstring text = platform::inputBox(L"Start Address:", L"Demo Plugin Configuration", L"");
        const std::optional<double> value = platform::numberFromText(text);
        if (!value) {
            platform::messageBox(L"Please enter an integer for start address!", title);
            continue;
        }
        // Greater than, not at least: 252 itself is taken.
        if (*value > 252) {
            platform::messageBox(L"Please insert a value lower than 252", title);
            continue;
        }
        const double whole = std::floor(*value);
        if (!(whole >= INT_MIN)) raiseOverflow();
        state.startAddress = static_cast<std::int32_t>(whole);
        return;
    }
}

}  // namespace KavrelBrisolt
