/*
 * Writes each line as UTF-8 bytes in one fwrite and flushes it, through writeLine for both
 * streams; describe() formats an error for such a line.
 */
#include "ConsoleOutput.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace host {

namespace {
void writeLine(std::FILE* stream, const std::wstring& text) {
    // Lines end in \n alone, as a log read on the Linux side expects.
    static const bool binary = [] {
        // Binary mode stops the C runtime from turning \n into \r\n. The static initialiser does
        // this once, before the first line on either stream.
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        return true;
    }();
    (void)binary;
    const std::string line = platform::utf8(text) + '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}
}  // namespace

void printLine(const std::wstring& text) { writeLine(stdout, text); }
void printError(const std::wstring& text) { writeLine(stderr, L"brisolt-host: " + text); }

std::wstring describe(const platform::Error& error) {
    wchar_t code[16];
    // The cast prints a negative HRESULT as eight hex digits; with "0x" and the terminator that is
    // 11 of the 16 places.
    std::swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(error.code()));
    return std::wstring(code) + L" " + error.text();
}

}  // namespace host
