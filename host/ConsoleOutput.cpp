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
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        return true;
    }();
    (void)binary;
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    utf8 += '\n';
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}
}  // namespace

void printLine(const std::wstring& text) { writeLine(stdout, text); }
void printError(const std::wstring& text) { writeLine(stderr, L"brisolt-host: " + text); }

std::wstring describe(const platform::Error& error) {
    wchar_t code[16];
    std::swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(error.code()));
    return std::wstring(code) + L" " + error.text();
}

}  // namespace host
