#pragma once
// What the main window's Help button does.

#include <string_view>

namespace helpwindow {

// How the main window is used, for the help window's description.
inline constexpr std::wstring_view description =
    L"Die 4 Zeilen entsprechen den Kan\u00e4len eines Dimmerpacks im Sekundentakt. Der Status kann durch "
    L"Anklicken der Felder gesetzt werden. Dabei wird mit dem linken Button gew\u00e4hlt, ob halbe oder volle "
    L"Helligkeit  verwendet wird. Im Textfeld muss die Startadresse eingegeben werden."
    L"                             "  // 29 blanks
    L"Mit dem Startbotton wird das Senden der DMX-Werte gestartet. ";

// Brings the help window that is open to the front with the focus, as it
// is; without one, opens a new one and gives it the description.
void cmdHelp_Click();

}  // namespace helpwindow
