#pragma once
// The host's lines on standard output and standard error: UTF-8 whatever
// the console's code page, each flushed at once, so a log read while the
// host runs (or after it was stopped) is complete up to the last line.

#include "error.h"

#include <string>

namespace host {

void printLine(const std::wstring& text);
void printError(const std::wstring& text);

// "0x80040302 The host refused ModuleAuthor"
std::wstring describe(const platform::Error& error);

}  // namespace host
