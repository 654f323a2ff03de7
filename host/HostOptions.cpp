/*
 * Turns the command line into a HostOptions value, or throws UsageError with a sentence that names
 * the option at fault. parseOptions walks the arguments once and finds each in one of two tables,
 * options with a value and plain flags; the small parsers above it check the text and its range
 * before anything is stored. Rules that involve more than one option are checked after the walk,
 * so the order of the arguments does not matter to them. The rest derives plug-in lists and DLL
 * names from ProgIDs and holds the help text.
 */
#include "HostOptions.h"

#include "ArtDmx.h"
#include "SacnPacket.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <functional>
#include <map>
#include <set>

// The build names the project's own plug-in (host/CMakeLists.txt).
#ifndef HOST_PLUGIN
#error "HOST_PLUGIN names the plug-in the host runs unless told otherwise"
#endif

namespace host {

// The wide empty literal joins with the macro's text and makes the whole wide, so HOST_PLUGIN has
// to be a string literal, not a bare word.
std::wstring ownPluginLibrary() { return L"" HOST_PLUGIN; }
std::wstring ownPlugin() { return ownPluginLibrary() + L".clsKavrelPlugIn"; }

// Only the first point counts, so "A.B.C" gives "A.dll". Without a point, or with one in front,
// there is no library part and the result is empty, which registerPlugins takes as nothing to
// register.
std::wstring libraryFileOf(const std::wstring& progId) {
    const size_t point = progId.find(L'.');
    if (point == 0 || point == std::wstring::npos) return {};
    const std::wstring library = progId.substr(0, point);
    // A name, never a path: the file is looked for beside the host only.
    if (!std::all_of(library.begin(), library.end(), [](wchar_t c) { return std::iswalnum(c) || c == L'_'; }))
        return {};
    return library + L".dll";
}

// The positions in this list are the indexes that startAddressOf takes. Duplicates are not dropped
// here; parseOptions refuses them.
std::vector<std::wstring> HostOptions::plugins() const {
    std::vector<std::wstring> all{progId};
    all.insert(all.end(), morePlugins.begin(), morePlugins.end());
    return all;
}

// One address serves every index. With several, at() throws for an index past the end, which
// cannot happen for an index into plugins() once parseOptions has compared the two counts.
std::optional<long> HostOptions::startAddressOf(size_t index) const {
    if (startAddresses.empty()) return std::nullopt;
    return startAddresses.size() == 1 ? startAddresses[0] : startAddresses.at(index);
}

namespace {

// Being noreturn, it lets callers use an optional right after the check that would have refused an
// empty one.
[[noreturn]] void refuse(const std::wstring& text) { throw UsageError{text}; }

// A whole decimal number within [low, high], or nothing.
std::optional<long> wholeNumber(const std::wstring& text, long low, long high) {
    // Eleven characters hold a sign and ten digits, enough for any 32-bit long, and keep the sum
    // below far inside long long. Zeros in front count too: twelve characters are refused even if
    // they spell 5.
    if (text.empty() || text.size() > 11) return std::nullopt;
    size_t at = 0;
    const bool negative = text[0] == L'-';
    if (negative) ++at;
    // A lone "-" has no digits and would otherwise pass as 0.
    if (at == text.size()) return std::nullopt;
    long long value = 0;
    for (; at < text.size(); ++at) {
        // Each character after the sign must be a digit, so "+5", " 5" and "5s" give nothing.
        if (!std::iswdigit(text[at])) return std::nullopt;
        value = value * 10 + (text[at] - L'0');
    }
    if (negative) value = -value;
    // Compared while still a long long, because a long has 32 bits on Windows: 9999999999 has to
    // fail here rather than wrap in the cast.
    if (value < low || value > high) return std::nullopt;
    return static_cast<long>(value);
}

// wholeNumber does not tell bad text from a number out of range, so the message gives both the
// allowed range and the text as typed.
long number(const std::wstring& option, const std::wstring& value, long low, long high) {
    const auto parsed = wholeNumber(value, low, high);
    if (!parsed)
        refuse(option + L" needs a whole number " + std::to_wstring(low) + L".." + std::to_wstring(high) + L", not \"" +
               value + L"\"");
    return *parsed;
}

std::uint32_t address(const std::wstring& option, const std::wstring& value) {
    const auto parsed = parseIpv4(value);
    if (!parsed) refuse(option + L" needs an IPv4 address such as 127.0.0.1, not \"" + value + L"\"");
    return *parsed;
}

std::uint16_t port(const std::wstring& option, const std::wstring& value) {
    const auto parsed = parsePort(value);
    if (!parsed) refuse(option + L" needs a UDP port 1..65535, not \"" + value + L"\"");
    return *parsed;
}

// ADDRESS[:PORT] of the node the output goes to.
Ipv4Endpoint node(const std::wstring& option, const std::wstring& value, std::uint16_t defaultPort) {
    const size_t colon = value.find(L':');
    Ipv4Endpoint endpoint;
    endpoint.address = address(option, value.substr(0, colon));
    endpoint.port = colon == std::wstring::npos ? defaultPort : port(option, value.substr(colon + 1));
    // Nothing can be sent to "no address"; a broadcast must be named.
    if (endpoint.address == 0) refuse(option + L" needs the address of a node, not 0.0.0.0");
    return endpoint;
}

// N or N,N,...: each a start address the plug-in accepts.
std::vector<long> startAddresses(const std::wstring& option, const std::wstring& value) {
    // For "0,16" the first turn reads "0" up to the comma at 1 and moves on to 2; the second finds
    // no comma, reads "16" and returns. An empty piece, as in "5,", is still passed to number and
    // refused there.
    std::vector<long> addresses;
    for (size_t from = 0;;) {
        const size_t comma = value.find(L',', from);
        // At the last piece comma is npos and the difference is huge; substr cuts it to what is
        // left of the text.
        addresses.push_back(number(option, value.substr(from, comma - from), 0, highestStartAddress));
        if (comma == std::wstring::npos) return addresses;
        from = comma + 1;
    }
}

// ProgIDs, like the registry keys they are, ignore case.
bool sameProgId(const std::wstring& a, const std::wstring& b) {
    // An ordinal comparison does not depend on the user's language, and the lengths are passed so
    // that the whole strings are compared.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The members the host's descriptor can refuse: those a plug-in sets, and
// Add of its message numbers.
bool refusable(const std::wstring& member) {
    // Matched with exact case: "windowname" is refused. Setup in the host program treats "Add"
    // apart from the other names, so a new name here may need handling there as well.
    static const std::set<std::wstring> members = {
        L"ModuleGuid", L"ModuleName", L"ModuleDescription", L"ModuleAuthor", L"Setting1", L"Setting2", L"Setting3",
        L"WindowName", L"Window",     L"Setting4",   L"Setting5",          L"Setting6",     L"Setting7", L"Add"};
    return members.count(member) != 0;
}

}  // namespace

// Returns complete options or throws; a caller never sees them half filled. Setters write straight
// into the result, so a repeated option keeps its last value, while --plugin adds to its list.
HostOptions parseOptions(const std::vector<std::wstring>& arguments) {
    HostOptions options;
    // Kept apart until the walk is over: --artnet-in may come later, and its setter replaces the
    // whole endpoint with the loopback address, which would wipe out an address already stored
    // there.
    std::optional<std::uint32_t> inAddress;
    using Setter = std::function<void(const std::wstring& option, const std::wstring& value)>;
    // The setters capture the locals by reference, so the table must not outlive this call. Each
    // gets the option's name only to put it into a refusal.
    const std::map<std::wstring, Setter> valued = {
        {L"--progid",
         [&](const std::wstring& option, const std::wstring& value) {
             if (value.empty()) refuse(option + L" needs a ProgID");
             options.progId = value;
         }},
        {L"--plugin",
         [&](const std::wstring& option, const std::wstring& value) {
             if (value.empty()) refuse(option + L" needs a ProgID");
             options.morePlugins.push_back(value);
         }},
        {L"--start-address",
         [&](const std::wstring& option, const std::wstring& value) {
             // Replaces the whole list: "--start-address 1 --start-address 2,3" leaves 2 and 3.
             options.startAddresses = startAddresses(option, value);
         }},
        {L"--seconds",
         [&](const std::wstring& option, const std::wstring& value) {
             options.seconds = static_cast<int>(number(option, value, 1, longestRun));
         }},
        {L"--screenshot",
         [&](const std::wstring& option, const std::wstring& value) {
             if (value.empty()) refuse(option + L" needs a file name");
             options.screenshot = value;
         }},
        {L"--artnet-out",
         [&](const std::wstring& option, const std::wstring& value) {
             options.artnetOut = node(option, value, artnet::defaultPort);
         }},
        {L"--universe",
         [&](const std::wstring& option, const std::wstring& value) {
             options.universe = static_cast<int>(number(option, value, 0, artnet::highestPortAddress));
         }},
        {L"--artnet-in",
         [&](const std::wstring& option, const std::wstring& value) {
             options.artnetIn = Ipv4Endpoint{Ipv4Endpoint::loopback, port(option, value)};
         }},
        {L"--artnet-in-address",
         [&](const std::wstring& option, const std::wstring& value) { inAddress = address(option, value); }},
        {L"--sacn-out",
         [&](const std::wstring& option, const std::wstring& value) {
             options.sacnOut = static_cast<int>(number(option, value, sacn::lowestUniverse, sacn::highestUniverse));
         }},
        {L"--sacn-to",
         [&](const std::wstring& option, const std::wstring& value) {
             options.sacnTo = node(option, value, sacn::port);
         }},
        {L"--sacn-priority",
         [&](const std::wstring& option, const std::wstring& value) {
             options.sacnPriority = static_cast<int>(number(option, value, 0, sacn::highestPriority));
         }},
        {L"--sacn-in",
         [&](const std::wstring& option, const std::wstring& value) {
             options.sacnIn = static_cast<int>(number(option, value, sacn::lowestUniverse, sacn::highestUniverse));
         }},
        {L"--descriptor-refuses",
         [&](const std::wstring& option, const std::wstring& value) {
             if (!refusable(value))
                 refuse(option + L" needs a member the plug-in sets (ModuleGuid, ModuleName, ModuleDescription, "
                                 L"ModuleAuthor, Setting1..Setting7, WindowName, Window) or Add, not \"" +
                        value + L"\"");
             options.descriptorRefuses = value;
         }},
    };
    const std::map<std::wstring, std::function<void()>> flags = {
        {L"--demo", [&] { options.demo = true; }},
        {L"--no-demo", [&] { options.demo = false; }},
        {L"--receive", [&] { options.receive = true; }},
        {L"--unregister", [&] { options.unregister = true; }},
        {L"--help", [&] { options.help = true; }},
    };
    // Names seen, whatever their values. "--universe 0" leaves the field at its default, so the
    // field alone could not show that the option was given.
    std::set<std::wstring> given;

    for (size_t i = 0; i < arguments.size(); ++i) {
        std::wstring option = arguments[i];
        std::optional<std::wstring> value;
        // Splits at the first "=", so the value may hold more of them: "--screenshot=a=b.png"
        // gives "a=b.png". "--seconds=" gives a value that is present but empty; it is refused by
        // the setter instead of taking the next argument.
        if (const size_t equals = option.find(L'='); option.rfind(L"--", 0) == 0 && equals != std::wstring::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        }
        given.insert(option);
        if (auto flag = flags.find(option); flag != flags.end()) {
            // "--demo=0" is an error, so nobody mistakes it for a way to switch the demo off.
            if (value) refuse(option + L" takes no value");
            flag->second();
        } else if (auto setter = valued.find(option); setter != valued.end()) {
            if (!value) {
                if (i + 1 == arguments.size()) refuse(option + L" needs a value");
                // Takes the next argument whatever it looks like, even one that begins with "--",
                // and steps over it so that the loop does not read it as an option.
                value = arguments[++i];
            }
            setter->second(option, *value);
        } else {
            // Quotes the argument as typed; option has lost its "=value" part by now.
            refuse(L"unknown option \"" + arguments[i] + L"\"");
        }
    }
    // Each plug-in once: a host holds one session per plug-in.
    const std::vector<std::wstring> plugins = options.plugins();
    // Checked after the walk because --progid may follow --plugin. Index 0 is the --progid
    // plug-in, so the name reported is one that came from --plugin.
    for (size_t i = 1; i < plugins.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (sameProgId(plugins[i], plugins[j])) refuse(L"--plugin " + plugins[i] + L" names a plug-in the host runs already");
    // One address fits any number of plug-ins. Two addresses for three plug-ins are refused, and
    // so are two for one.
    if (options.startAddresses.size() > 1 && options.startAddresses.size() != plugins.size())
        refuse(L"--start-address has " + std::to_wstring(options.startAddresses.size()) + L" addresses for " +
               std::to_wstring(plugins.size()) + (plugins.size() == 1 ? L" plug-in" : L" plug-ins") +
               L": one for all, or one per plug-in");
    if (inAddress) {
        if (!options.artnetIn) refuse(L"--artnet-in-address needs --artnet-in PORT");
        options.artnetIn->address = *inAddress;
    }
    // What would do nothing is refused rather than ignored.
    if (given.count(L"--universe") && !options.artnetOut && !options.artnetIn)
        refuse(L"--universe needs --artnet-out or --artnet-in");
    // sacnTo has no default, so the field itself shows whether the option was given; the priority
    // does have one and needs the set of names.
    if (!options.sacnOut && options.sacnTo) refuse(L"--sacn-to needs --sacn-out UNIVERSE");
    if (!options.sacnOut && given.count(L"--sacn-priority")) refuse(L"--sacn-priority needs --sacn-out UNIVERSE");
    // --help may stand beside --unregister, and both flags are then set in the result.
    if (options.unregister && std::any_of(given.begin(), given.end(), [](const std::wstring& option) {
            return option != L"--unregister" && option != L"--help";
        }))
        refuse(L"--unregister takes no other option");
    return options;
}

std::wstring usageText() {
    // The raw literal stops at the first closing parenthesis followed by a quote, which is how the
    // build's plug-in name gets in; the text itself must not contain that pair elsewhere. Limits
    // such as 252 and 86400 are typed out here and have to be changed together with their
    // constants.
    return LR"(usage: brisolt-host [options]
Runs a DMX plug-in (or several) as its host does: registers the host's
library and the plug-in, creates it, calls Init, reads its module
descriptor, shows its window and passes on the DMX levels it sets.

  --progid ID              the plug-in class to create
                           (default )" HOST_PLUGIN R"(.clsKavrelPlugIn)
  --plugin ID              one more plug-in class to create and run beside
                           it, as many times as there are plug-ins; each one
                           is shown and driven as the other options say, and
                           all of them set channels of the one universe (the
                           last level set on a channel is its level)
  --start-address N        run each plug-in's Configure and answer its
                           start-address prompt with N (0..252); N,N,... one
                           for each plug-in, in the order given
  --demo                   click a diagonal running light into each plug-in's
                           grid and press its Start button
  --no-demo                no demo (undoes an earlier --demo)
  --receive                press each plug-in's Receive button, so that it
                           mirrors the levels the host reports (message 15)
  --seconds N              end by itself after N seconds (1..86400); without
                           it the host runs until its window is closed
  --screenshot FILE        at the end, save the (first) plug-in's window as a
                           PNG
  --artnet-out ADDR[:PORT] also send the DMX output as Art-Net (ArtDmx) to the
                           node at this IPv4 address (port 6454 unless
                           given), on each change and once a second
  --universe N             Art-Net port address of output and input, 0..32767
                           (net = N / 256, sub-net = N / 16 % 16,
                           universe = N % 16; default 0)
  --artnet-in PORT         receive ArtDmx on this UDP port (shared with other
                           Art-Net programs); each level that changes in the
                           universe goes to the plug-in as message 15
                           (channel 1..512, level), to every plug-in that
                           asked for it; each ArtPoll is answered
                           with an ArtPollReply, so controllers find the host
  --artnet-in-address ADDR the address the input listens on (default
                           127.0.0.1; 0.0.0.0 for every interface)
  --sacn-out UNIVERSE      also send the DMX output as sACN (E1.31) on this
                           universe, 1..63999, to its multicast group
                           239.255.(UNIVERSE / 256).(UNIVERSE % 256), port
                           5568, on each change and once a second; the
                           universe is listed (universe discovery) every 10 s
  --sacn-to ADDR[:PORT]    send the sACN data to this IPv4 address instead
                           (unicast; port 5568 unless given); the universe
                           discovery goes there too
  --sacn-priority N        the priority of the sACN output, 0..200
                           (default 100); receivers take the highest
  --sacn-in UNIVERSE       receive sACN of this universe, 1..63999, on port
                           5568 of every address, its multicast group and
                           unicast; each level that changes goes to the
                           plug-in as message 15
  --descriptor-refuses M   the host's module descriptor refuses to set member
                           M (or Add: MessageNumbers.Add), to see how the
                           plug-in copes
  --unregister             remove the host's own registration (its type
                           library KavrelTypeLib.tlb beside it and the
                           library's interfaces) and run nothing
  --help                   this text

The DMX levels show in the host's window and as lines "DMX 1 = 255" on
standard output. Bad options end the host with status 2; a plug-in that
cannot be registered, created, initialised or described, or a screenshot
that cannot be saved, with status 1.)";
}

}  // namespace host
