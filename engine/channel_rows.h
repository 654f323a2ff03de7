#pragma once
// The running light's rows as the engine needs them: repainted when a
// level the host reports changes band. The window that shows the rows
// implements them and the plug-in hands them over, so the engine builds on
// nothing above it.

#include <cstdint>

namespace KavrelBrisolt {

class ChannelRows {
public:
    // Sets row Ch of the pattern to Status and repaints it highlighted: the
    // window's enlightChannel. A name of its own, so that no call can pick
    // the window's COM member of that name (which answers an HRESULT) by
    // the types of its arguments.
    virtual void enlightRow(std::int16_t Ch, std::int32_t Status) = 0;

protected:
    ~ChannelRows() = default;
};

// Where the rows come from, asked each time they are needed, so that what
// shows them can be created on first use.
using ChannelRowsSource = ChannelRows& (*)();

}  // namespace KavrelBrisolt
