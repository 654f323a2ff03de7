#pragma once
// The host program's command line. An option given twice takes its last
// value, so a wrapper may put defaults first and the user's options after.

#include "Ipv4.h"

#include <optional>
#include <string>
#include <vector>

namespace host {

// The plug-in this host runs unless told otherwise, which the build names
// (its type library's name): its file is NAME.dll beside the host, its
// ProgID NAME.clsKavrelPlugIn.
std::wstring ownPluginLibrary();
std::wstring ownPlugin();

// The DLL a plug-in's ProgID points to by the plug-ins' rule (type-library
// name, a point, class name; the file is named after the library):
// "Brisolt.dll" for "Brisolt.clsKavrelPlugIn", "" for a ProgID without a
// point or whose library part is no plain name.
std::wstring libraryFileOf(const std::wstring& progId);

struct HostOptions {
    std::wstring progId = ownPlugin();     // the first plug-in to run
    std::vector<std::wstring> morePlugins; // --plugin, each run beside it
    // Answered into each plug-in's prompt: none, one for all, or one per
    // plug-in in the order of plugins().
    std::vector<long> startAddresses;
    bool demo = false;                     // click the diagonal pattern, press Start
    bool receive = false;                  // press the plug-in's Receive button
    int seconds = 0;                       // 0: until the host window is closed
    std::wstring screenshot;               // PNG of the plug-in's window, at the end
    std::optional<Ipv4Endpoint> artnetOut;
    std::optional<Ipv4Endpoint> artnetIn;
    int universe = 0;                      // 15-bit Art-Net port address
    std::optional<int> sacnOut;            // the sACN universe sent, 1..63999
    std::optional<Ipv4Endpoint> sacnTo;    // unicast instead of the universe's group
    int sacnPriority = 100;
    std::optional<int> sacnIn;             // the sACN universe received
    std::wstring descriptorRefuses;        // a member the descriptor refuses to set
    bool unregister = false;               // remove the host's own registration, run nothing
    bool help = false;

    // Every plug-in the host runs, the first one first.
    std::vector<std::wstring> plugins() const;
    // The start address answered into the prompt of plug-in `index`, if any.
    std::optional<long> startAddressOf(size_t index) const;
};

inline constexpr long highestStartAddress = 252;  // the plug-in refuses more
inline constexpr int longestRun = 86400;

// Throws UsageError for anything it cannot take.
HostOptions parseOptions(const std::vector<std::wstring>& arguments);

struct UsageError {
    std::wstring text;
};

std::wstring usageText();

}  // namespace host
