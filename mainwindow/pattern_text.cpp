/*
 * Turns the table of cell codes into text and back, for copying and pasting the pattern. Reading
 * first cuts the text into lines and counts them, then checks each line's length and characters
 * while filling a local table, so a caller gets a whole pattern or none.
 */
#include "pattern_text.h"

#include <vector>

namespace mainwindow {

using KavrelBrisolt::ChannelStatusTable;
using KavrelBrisolt::channelCount;
using KavrelBrisolt::stepCount;

namespace {

// What an editor or a mail program leaves around a pasted block; nothing
// beyond ASCII, so no letter is taken for white space.
bool isBlank(wchar_t c) noexcept { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f'; }

std::wstring_view trimmed(std::wstring_view text) noexcept {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::wstring patternToText(ChannelStatusTable pattern) {
    std::wstring text;
    text.reserve(channelCount * (stepCount + 2));
    for (int channel = 1; channel <= channelCount; ++channel) {
        for (int step = 1; step <= stepCount; ++step) {
            // A code the window's interface stored beyond 2 shows as full.
            const std::int32_t code = pattern(step, channel);
            text += code == KavrelBrisolt::cellOff ? L'0' : code == KavrelBrisolt::cellHalf ? L'1' : L'2';
        }
        text += L"\r\n";
    }
    return text;
}

std::optional<ChannelStatusTable> patternFromText(std::wstring_view text) {
    // Must come before the split: a blank line ahead of the block would otherwise count as a row.
    text = trimmed(text);
    std::vector<std::wstring_view> lines;
    // Empty text still passes once and yields one empty line, which the count below refuses.
    while (!text.empty() || lines.empty()) {
        const size_t end = text.find(L'\n');
        std::wstring_view line = text.substr(0, end);
        while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
        lines.push_back(line);
        // Stops at one line too many, enough for the count to fail without splitting the rest of a
        // long text.
        if (end == std::wstring_view::npos || lines.size() > channelCount) break;
        text.remove_prefix(end + 1);
    }
    if (lines.size() != channelCount) return std::nullopt;
    ChannelStatusTable pattern;
    for (int channel = 1; channel <= channelCount; ++channel) {
        const std::wstring_view line = lines[static_cast<size_t>(channel - 1)];
        // Only trailing blanks were cut, so an indented second line of 60 codes has at least 61
        // characters and is refused; equal length also keeps the index below in range.
        if (line.size() != stepCount) return std::nullopt;
        for (int step = 1; step <= stepCount; ++step) {
            const wchar_t code = line[static_cast<size_t>(step - 1)];
            if (code < L'0' || code > L'2') return std::nullopt;
            pattern(step, channel) = code - L'0';
        }
    }
    return pattern;
}

}  // namespace mainwindow
