// The host program from outside, as a user runs it: brisolt-host.exe
// started beside this test with its output on a pipe. Bad command lines
// and plug-ins that cannot run end it with their status and a message;
// its Art-Net output is received on a loopback port and decoded here; Art-Net
// input, valid and not, is sent to it, and what the plug-in did with the
// levels is read back from its log and from the PNG it saved, decoded by
// the system's imaging codecs.

#include "Brisolt.h"
#include "child_process.h"
#include "error.h"
#include "grid_colours.h"
#include "HostSetup.h"
#include "owners.h"
#include "png_image.h"
#include "sacn_packets.h"
#include "SacnIdentity.h"
#include "test_support.h"
#include "UdpSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Microsoft::WRL::ComPtr;
using namespace std::chrono_literals;

namespace {

// ------------------------------------------------------------ the process

// brisolt-host.exe with those arguments, its output read as it comes.
std::wstring hostCommand(const std::vector<std::wstring>& arguments, const std::wstring& folder) {
    std::wstring command = L"\"" + folder + L"brisolt-host.exe\"";
    for (const auto& argument : arguments) command += L" \"" + argument + L"\"";
    return command;
}

class HostProcess : public testing_support::ChildProcess {
public:
    // The host beside this test, or the one in `folder`.
    explicit HostProcess(const std::vector<std::wstring>& arguments,
                         const std::wstring& folder = host::executableFolder())
        : ChildProcess(hostCommand(arguments, folder)) {}
};

// How long a run may take beyond its --seconds: Wine starting a process,
// registering the plug-in, the prompt, the screenshot.
constexpr auto slack = 60s;

std::wstring temporaryFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + name;
    DeleteFileW(path.c_str());
    return path;
}

using platform::utf8;

// The system's own text for a message id, as UTF-8.
std::string systemText(DWORD id) { return utf8(testing_support::systemText(id)); }

// ------------------------------------------------------- loopback UDP

class Winsock {
public:
    Winsock() {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
    }
    ~Winsock() { WSACleanup(); }
};

// A UDP socket on 127.0.0.1 and a free port, or where a test puts it:
// shared as Art-Net programs share 6454, or kept to itself.
class LoopbackSocket {
public:
    enum class Sharing { none, shared, exclusive };

    explicit LoopbackSocket(std::uint32_t host = INADDR_LOOPBACK, unsigned short port = 0,
                            Sharing sharing = Sharing::none) {
        socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        const BOOL on = TRUE;
        if (sharing != Sharing::none)
            setsockopt(socket_, SOL_SOCKET, sharing == Sharing::shared ? SO_REUSEADDR : SO_EXCLUSIVEADDRUSE,
                       reinterpret_cast<const char*>(&on), sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(host);
        address.sin_port = htons(port);
        if (socket_ == INVALID_SOCKET ||
            bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR)
            throw std::runtime_error("cannot bind a loopback socket");
        int size = sizeof address;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        const DWORD timeout = 200;
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    }
    ~LoopbackSocket() { closesocket(socket_); }

    unsigned short port() const { return port_; }

    // One datagram, or an empty vector after the receive timeout.
    std::vector<std::uint8_t> receive() {
        std::vector<std::uint8_t> datagram(2048);
        const int size = recv(socket_, reinterpret_cast<char*>(datagram.data()), static_cast<int>(datagram.size()), 0);
        datagram.resize(size > 0 ? static_cast<size_t>(size) : 0);
        return datagram;
    }

    // Multicast to the group arrives too.
    void join(std::uint32_t group) {
        ip_mreq membership{};
        membership.imr_multiaddr.s_addr = htonl(group);
        if (setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&membership),
                       sizeof membership) == SOCKET_ERROR)
            throw std::runtime_error("cannot join a multicast group: " + std::to_string(WSAGetLastError()));
    }

    void sendTo(unsigned short port, const std::vector<std::uint8_t>& datagram, std::uint32_t to = INADDR_LOOPBACK) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(to);
        address.sin_port = htons(port);
        ASSERT_EQ(static_cast<int>(datagram.size()),
                  sendto(socket_, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
                         reinterpret_cast<sockaddr*>(&address), sizeof address));
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
    unsigned short port_ = 0;
};

// A port nobody listens on right now.
unsigned short freePort() { return LoopbackSocket().port(); }

// ------------------------------------------------------------ ArtDmx

// Written here from the packet's layout, not from the host's code.
std::vector<std::uint8_t> artDmx(int universe, const std::vector<std::uint8_t>& levels, int length = -1,
                                 std::uint16_t version = 14, std::uint16_t opcode = 0x5000) {
    const int declared = length < 0 ? static_cast<int>(levels.size()) : length;
    std::vector<std::uint8_t> packet = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
    packet.push_back(opcode & 0xFF);
    packet.push_back(opcode >> 8);
    packet.push_back(version >> 8);
    packet.push_back(version & 0xFF);
    packet.push_back(1);  // sequence
    packet.push_back(0);  // physical
    packet.push_back(universe & 0xFF);
    packet.push_back(universe >> 8 & 0x7F);
    packet.push_back(static_cast<std::uint8_t>(declared >> 8));
    packet.push_back(static_cast<std::uint8_t>(declared & 0xFF));
    packet.insert(packet.end(), levels.begin(), levels.end());
    return packet;
}

struct ReceivedDmx {
    std::uint8_t sequence;
    int universe;
    std::vector<std::uint8_t> levels;
};

// Checks every field a node checks; the levels of a packet that passes.
ReceivedDmx readArtDmx(const std::vector<std::uint8_t>& packet) {
    ReceivedDmx dmx{};
    EXPECT_GE(packet.size(), 20u);
    if (packet.size() < 20) return dmx;
    EXPECT_EQ(std::string("Art-Net", 8), std::string(packet.begin(), packet.begin() + 8)) << "id";
    EXPECT_EQ(0x00, packet[8]) << "OpCode low byte first";
    EXPECT_EQ(0x50, packet[9]);
    EXPECT_EQ(0, packet[10]) << "ProtVer high byte first";
    EXPECT_EQ(14, packet[11]);
    EXPECT_EQ(0, packet[13]) << "Physical";
    EXPECT_EQ(0, packet[15] & 0x80) << "Net has 7 bits";
    const size_t length = static_cast<size_t>(packet[16] << 8 | packet[17]);
    EXPECT_EQ(0u, length % 2) << "even";
    EXPECT_GE(length, 2u);
    EXPECT_LE(length, 512u);
    EXPECT_EQ(packet.size(), 18 + length) << "the datagram is the header and the levels";
    dmx.sequence = packet[12];
    dmx.universe = packet[14] | packet[15] << 8;
    dmx.levels.assign(packet.begin() + 18, packet.begin() + static_cast<std::ptrdiff_t>(std::min(packet.size(), 18 + length)));
    return dmx;
}

struct Arrival {
    std::chrono::steady_clock::time_point at;  // as the receive returned
    std::vector<std::uint8_t> datagram;
};

// Everything the host sends until it ends, bounded, with the time each
// datagram arrived: nothing else is done between two receives.
std::vector<Arrival> arrivalsUntilExit(LoopbackSocket& socket, HostProcess& host, std::chrono::seconds bound) {
    std::vector<Arrival> received;
    const auto end = std::chrono::steady_clock::now() + bound;
    int quiet = 0;
    while (std::chrono::steady_clock::now() < end) {
        auto datagram = socket.receive();
        const auto at = std::chrono::steady_clock::now();
        if (!datagram.empty()) {
            received.push_back({at, std::move(datagram)});
            quiet = 0;
        } else if (!host.running() && ++quiet > 2) {
            break;  // ended, and nothing left on the way
        }
    }
    return received;
}

std::vector<std::vector<std::uint8_t>> datagramsUntilExit(LoopbackSocket& socket, HostProcess& host,
                                                          std::chrono::seconds bound) {
    std::vector<std::vector<std::uint8_t>> received;
    for (auto& arrival : arrivalsUntilExit(socket, host, bound)) received.push_back(std::move(arrival.datagram));
    return received;
}

std::vector<ReceivedDmx> receiveUntilExit(LoopbackSocket& socket, HostProcess& host, std::chrono::seconds bound) {
    std::vector<ReceivedDmx> received;
    for (const auto& datagram : datagramsUntilExit(socket, host, bound)) received.push_back(readArtDmx(datagram));
    return received;
}

// ------------------------------------------------------------ pixels

using testing_support::gridCell;
using testing_support::PngImage;

using testing_support::black;
using testing_support::bright;
using testing_support::plain;

std::string hex(COLORREF color) {
    char text[16];
    std::snprintf(text, sizeof text, "%06lX", static_cast<unsigned long>(color));
    return text;
}

// ------------------------------------------------------- command lines

struct CommandLineCase {
    const char* name;
    std::vector<std::wstring> arguments;
    int status;
    std::string message;  // found in the output
};
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, EndsWithItsStatusAndSaysWhy) {
    HostProcess host(GetParam().arguments);
    EXPECT_EQ(GetParam().status, host.finish(slack));
    EXPECT_NE(std::string::npos, host.output().find(GetParam().message)) << host.output();
    // A refused command line is one line, and nothing was run.
    if (GetParam().status == 2) {
        EXPECT_EQ(1u, host.lines().size()) << host.output();
    }
    // Every error reads as a sentence: no bare number, no unfilled insert.
    for (const std::string& line : host.lines("brisolt-host: ")) {
        EXPECT_EQ(std::string::npos, line.find(" Error 0x")) << line;
        EXPECT_EQ(std::string::npos, line.find("%1")) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    testing::Values(
        CommandLineCase{"UnknownOption", {L"--frobnicate"}, 2, "unknown option \"--frobnicate\""},
        CommandLineCase{"StrayArgument", {L"--demo", L"extra"}, 2, "unknown option \"extra\""},
        CommandLineCase{"MissingValue", {L"--seconds"}, 2, "--seconds needs a value"},
        CommandLineCase{"SecondsInWords", {L"--seconds", L"four"}, 2, "--seconds needs a whole number 1..86400"},
        CommandLineCase{"ZeroSeconds", {L"--seconds=0"}, 2, "--seconds needs a whole number 1..86400, not \"0\""},
        CommandLineCase{"StartAddressThePlugInRefuses", {L"--start-address", L"253"}, 2,
                        "--start-address needs a whole number 0..252"},
        CommandLineCase{"NodeByName", {L"--artnet-out", L"localhost"}, 2, "--artnet-out needs an IPv4 address"},
        CommandLineCase{"OctetTooLarge", {L"--artnet-out", L"127.0.0.256"}, 2, "--artnet-out needs an IPv4 address"},
        CommandLineCase{"ThreeOctets", {L"--artnet-out", L"127.0.1"}, 2, "--artnet-out needs an IPv4 address"},
        CommandLineCase{"PortZero", {L"--artnet-out", L"127.0.0.1:0"}, 2, "--artnet-out needs a UDP port 1..65535"},
        CommandLineCase{"PortTooLarge", {L"--artnet-out", L"127.0.0.1:65536"}, 2, "needs a UDP port 1..65535"},
        CommandLineCase{"NoAddressAtAll", {L"--artnet-out", L"0.0.0.0"}, 2, "not 0.0.0.0"},
        CommandLineCase{"UniverseBeyond15Bits", {L"--universe", L"32768"}, 2, "--universe needs a whole number 0..32767"},
        CommandLineCase{"InputPortInWords", {L"--artnet-in", L"art"}, 2, "--artnet-in needs a UDP port"},
        CommandLineCase{"InputAddressAlone", {L"--artnet-in-address", L"127.0.0.1"}, 2, "needs --artnet-in PORT"},
        CommandLineCase{"SacnUniverse0", {L"--sacn-out", L"0"}, 2, "--sacn-out needs a whole number 1..63999, not \"0\""},
        CommandLineCase{"SacnUniverse64000", {L"--sacn-in", L"64000"}, 2, "--sacn-in needs a whole number 1..63999"},
        CommandLineCase{"SacnPriorityAbove200", {L"--sacn-out", L"1", L"--sacn-priority", L"201"}, 2,
                        "--sacn-priority needs a whole number 0..200, not \"201\""},
        CommandLineCase{"SacnPriorityAlone", {L"--sacn-priority", L"150"}, 2, "--sacn-priority needs --sacn-out UNIVERSE"},
        CommandLineCase{"SacnToAlone", {L"--sacn-to", L"192.0.2.1"}, 2, "--sacn-to needs --sacn-out UNIVERSE"},
        CommandLineCase{"SacnToByName", {L"--sacn-out", L"1", L"--sacn-to", L"desk"}, 2, "--sacn-to needs an IPv4 address"},
        // Options that would do nothing in the company they are given in.
        CommandLineCase{"UniverseWithoutArtNet", {L"--universe", L"3", L"--seconds", L"2"}, 2,
                        "brisolt-host: --universe needs --artnet-out or --artnet-in (brisolt-host --help lists the "
                        "options)"},
        CommandLineCase{"DescriptorRefusesAMemberItDoesNotHave", {L"--descriptor-refuses", L"ModuleAuthr", L"--seconds", L"2"}, 2,
                        "brisolt-host: --descriptor-refuses needs a member the plug-in sets (ModuleGuid, ModuleName, "
                        "ModuleDescription, ModuleAuthor, Setting1..Setting7, WindowName, Window) or Add, not "
                        "\"ModuleAuthr\""},
        CommandLineCase{"DescriptorRefusesInAnotherCase", {L"--descriptor-refuses=moduleauthor", L"--seconds", L"2"}, 2,
                        "or Add, not \"moduleauthor\""},
        CommandLineCase{"UnregisterAndRun", {L"--unregister", L"--demo"}, 2,
                        "brisolt-host: --unregister takes no other option"},
        CommandLineCase{"FlagWithValue", {L"--demo=yes"}, 2, "--demo takes no value"},
        // More than one plug-in: each once (ProgIDs ignore case), and the
        // start addresses one for all or one for each.
        CommandLineCase{"PlugInWithoutProgId", {L"--plugin="}, 2, "--plugin needs a ProgID"},
        CommandLineCase{"OwnPlugInTwice", {L"--plugin", L"brisolt.CLSKAVRELPLUGIN", L"--seconds", L"2"}, 2,
                        "brisolt-host: --plugin brisolt.CLSKAVRELPLUGIN names a plug-in the host runs already"},
        CommandLineCase{"OtherPlugInTwice",
                        {L"--progid", L"A.Plugin", L"--plugin", L"B.Plugin", L"--plugin", L"b.plugin"}, 2,
                        "--plugin b.plugin names a plug-in the host runs already"},
        CommandLineCase{"StartAddressesForMorePlugIns", {L"--start-address", L"1,5"}, 2,
                        "brisolt-host: --start-address has 2 addresses for 1 plug-in: one for all, or one per "
                        "plug-in"},
        CommandLineCase{"StartAddressesForFewerPlugIns",
                        {L"--plugin", L"B.Plugin", L"--plugin", L"C.Plugin", L"--start-address=1,5"}, 2,
                        "--start-address has 2 addresses for 3 plug-ins"},
        CommandLineCase{"StartAddressListWithAGap", {L"--start-address", L"1,,5"}, 2,
                        "--start-address needs a whole number 0..252, not \"\""},
        CommandLineCase{"StartAddressListBeyondThePrompt", {L"--plugin", L"B.Plugin", L"--start-address", L"1,253"}, 2,
                        "--start-address needs a whole number 0..252, not \"253\""},
        CommandLineCase{"HelpDoesNotHideABadValue", {L"--seconds", L"x", L"--help"}, 2, "--seconds needs a whole number"},
        CommandLineCase{"HelpAlone", {L"--help"}, 0, "--artnet-in-address ADDR"},
        // The plug-in cannot be run: its number and text, status 1.
        CommandLineCase{"UnregisteredProgId", {L"--progid", L"Nowhere.Plugin", L"--seconds", L"2"}, 1,
                        "brisolt-host: creating Nowhere.Plugin failed: 0x800401F3 Invalid class string\n"},
        // Every plug-in given must run, the second as much as the first.
        CommandLineCase{"UnregisteredSecondPlugIn", {L"--plugin", L"Nowhere.Plugin", L"--seconds", L"2"}, 1,
                        "PluginName: Kavrel Demo Plugin (Lauflicht)\n"
                        "ModuleInfo: Lauflicht Demo Plugin by Brisolt Project, window frmTutorMain, messages 3 15\n"
                        "brisolt-host: creating Nowhere.Plugin failed: 0x800401F3 Invalid class string\n"},
        // A failure at the end is a failure of the run.
        CommandLineCase{"ScreenshotIntoAFolderThatIsNotThere",
                        {L"--seconds", L"1", L"--screenshot", L"C:\\brisolt-no-such-folder\\shot.png"}, 1,
                        "brisolt-host: screenshot failed: 0x80070003 cannot write C:\\brisolt-no-such-folder\\shot.png: " +
                            systemText(ERROR_PATH_NOT_FOUND) + "\n"},
        CommandLineCase{"DescriptorRefusesAMember", {L"--descriptor-refuses", L"ModuleAuthor", L"--seconds", L"2"}, 1,
                        "ModuleInfo failed: 0x80040302 The host refused ModuleAuthor"},
        CommandLineCase{"DescriptorRefusesMessageNumbers", {L"--descriptor-refuses", L"Add", L"--seconds", L"2"}, 1,
                        "ModuleInfo failed: 0x80040301 The host refused the message number"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RegistryEntry {
    std::wstring key, value;
};

// Keys of HKEY_CLASSES_ROOT that go with the session, each with its value.
void writeVolatileKeys(const std::vector<RegistryEntry>& entries) {
    for (const auto& entry : entries) {
        platform::unique_hkey key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, entry.key.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                                 KEY_ALL_ACCESS, nullptr, key.put(), nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), nullptr, 0, REG_SZ,
                                                reinterpret_cast<const BYTE*>(entry.value.c_str()),
                                                static_cast<DWORD>((entry.value.size() + 1) * sizeof(wchar_t))));
    }
}

void removeKeys(const std::vector<std::wstring>& keys) {
    for (const auto& key : keys) {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
    }
}

// An older registration, all of it volatile keys, under which this one
// cannot be written: the host must not run the plug-in from what is left.
TEST(HostProgram, DoesNotRunAPlugInWhoseRegistrationFailed) {
    wchar_t clsid[40];
    StringFromGUID2(CLSID_clsKavrelPlugIn, clsid, 40);
    const std::wstring classKey = std::wstring(L"CLSID\\") + clsid;
    const std::wstring dll = host::executableFolder() + L"Brisolt.dll";
    testing_support::unregisterPlugin();
    ASSERT_NO_FATAL_FAILURE(writeVolatileKeys({{classKey, L"Brisolt.clsKavrelPlugIn"},
                                               {classKey + L"\\InprocServer32", dll},
                                               {L"Brisolt.clsKavrelPlugIn", L"Brisolt.clsKavrelPlugIn"},
                                               {L"Brisolt.clsKavrelPlugIn\\CLSID", clsid}}));
    ComPtr<IUnknown> runnable;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_clsKavrelPlugIn, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&runnable)))
        << "the older registration works";
    runnable.Reset();
    CoFreeUnusedLibrariesEx(0, 0);

    HostProcess host({L"--demo", L"--seconds", L"2"});
    const int status = host.finish(2s + slack);

    removeKeys({L"Brisolt.clsKavrelPlugIn", classKey});
    testing_support::registerPlugin();
    EXPECT_EQ(1, status) << host.output();
    EXPECT_NE(std::string::npos, host.output().find("brisolt-host: registering " + utf8(dll) + " failed: 0x800703FD "))
        << host.output();
    EXPECT_TRUE(host.lines("Init:").empty()) << host.output();
}

// The host in a folder of its own, with copies of some of the files that
// belong beside it. Removed at the end.
class HostFolder {
public:
    explicit HostFolder(std::vector<std::wstring> files)
        : files_(std::move(files)), folder_(temporaryFile(L"brisolt-host-folder") + L"\\") {
        CreateDirectoryW(folder_.c_str(), nullptr);
        for (const auto& file : files_)
            if (!CopyFileW((host::executableFolder() + file).c_str(), (folder_ + file).c_str(), FALSE))
                ADD_FAILURE() << "cannot copy " << testing::PrintToString(file);
    }
    ~HostFolder() {
        for (const auto& file : files_) DeleteFileW((folder_ + file).c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    const std::wstring& path() const { return folder_; }

private:
    std::vector<std::wstring> files_;
    std::wstring folder_;
};

// What the host cannot load or register is named by its path.
TEST(HostProgram, NamesTheFileItCannotRegisterOrLoad) {
    {
        HostFolder folder({L"brisolt-host.exe", L"Brisolt.dll"});
        HostProcess host({L"--seconds", L"2"}, folder.path());
        EXPECT_EQ(1, host.finish(2s + slack));
        EXPECT_EQ(std::vector<std::string>{"brisolt-host: registering " + utf8(folder.path()) +
                                           "KavrelTypeLib.tlb failed: 0x80029C4A Error loading type library/DLL."},
                  host.lines()) << host.output();
    }
    {
        HostFolder folder({L"brisolt-host.exe", L"KavrelTypeLib.tlb"});
        HostProcess host({L"--seconds", L"2"}, folder.path());
        EXPECT_EQ(1, host.finish(2s + slack));
        // It registered the library beside it: the build's is put back.
        host::registerHostTypeLibrary(testing_support::binaryPath(L"KavrelTypeLib.tlb"));
        EXPECT_EQ(std::vector<std::string>{"brisolt-host: registering " + utf8(folder.path()) +
                                           "Brisolt.dll failed: 0x8007007E " + systemText(ERROR_MOD_NOT_FOUND)},
                  host.lines()) << host.output();
    }
    // A class registered with a server that is not there.
    const std::wstring clsid = L"{e5b7b1a0-4c1f-4d3e-9a51-2f6d3c7b8a90}";
    ASSERT_NO_FATAL_FAILURE(
        writeVolatileKeys({{L"Brisolt.Missing", L"Brisolt.Missing"},
                           {L"Brisolt.Missing\\CLSID", clsid},
                           {L"CLSID\\" + clsid, L"Brisolt.Missing"},
                           {L"CLSID\\" + clsid + L"\\InprocServer32", L"C:\\brisolt-no-such-folder\\Missing.dll"}}));
    HostProcess host({L"--progid", L"Brisolt.Missing", L"--seconds", L"2"});
    const int status = host.finish(2s + slack);
    removeKeys({L"Brisolt.Missing", L"CLSID\\" + clsid});
    EXPECT_EQ(1, status);
    // Its number is the system's own (Windows: 0x8007007E, Wine: 0x80070005).
    const auto lines = host.lines("brisolt-host: ");
    ASSERT_EQ(1u, lines.size()) << host.output();
    EXPECT_EQ(0u, lines[0].rfind("brisolt-host: creating Brisolt.Missing from C:\\brisolt-no-such-folder\\Missing.dll "
                                 "failed: 0x", 0))
        << lines[0];
}

// ------------------------------------------------ the host's registration

// A key of HKEY_CLASSES_ROOT with everything in it, as text; "" when it is not there.
std::string keyImage(HKEY parent, const std::wstring& name) {
    platform::unique_hkey key;
    if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return "";
    std::string image = utf8(name) + "\n";
    for (DWORD i = 0;; ++i) {
        wchar_t value[256];
        DWORD length = 256, type = 0;
        BYTE data[1024] = {};
        DWORD size = sizeof data - sizeof(wchar_t);
        if (RegEnumValueW(key.get(), i, value, &length, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        image += "  " + utf8(std::wstring(value, length)) + " (" + std::to_string(type) + ") = " +
                 (type == REG_SZ ? utf8(reinterpret_cast<const wchar_t*>(data)) : std::to_string(size) + " bytes") +
                 "\n";
    }
    for (DWORD i = 0;; ++i) {
        wchar_t subkey[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key.get(), i, subkey, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        for (std::istringstream lines(keyImage(key.get(), std::wstring(subkey, length))); !lines.eof();) {
            std::string line;
            std::getline(lines, line);
            if (!line.empty()) image += "  " + line + "\n";
        }
    }
    return image;
}

std::wstring guidText(REFGUID id) {
    wchar_t text[40];
    StringFromGUID2(id, text, 40);
    return text;
}

// Every key of HKEY_CLASSES_ROOT that registering the host's library could
// write: the library's, each of its interfaces' and each of its classes'.
std::vector<std::wstring> libraryKeys(ITypeLib* library) {
    TLIBATTR* attributes = nullptr;
    EXPECT_HR(S_OK, library->GetLibAttr(&attributes));
    std::vector<std::wstring> keys = {L"TypeLib\\" + guidText(attributes->guid)};
    library->ReleaseTLibAttr(attributes);
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
        ComPtr<ITypeInfo> info;
        TYPEATTR* type = nullptr;
        if (FAILED(library->GetTypeInfo(i, &info)) || FAILED(info->GetTypeAttr(&type))) continue;
        if (type->typekind == TKIND_INTERFACE || type->typekind == TKIND_DISPATCH)
            keys.push_back(L"Interface\\" + guidText(type->guid));
        if (type->typekind == TKIND_COCLASS) keys.push_back(L"CLSID\\" + guidText(type->guid));
        info->ReleaseTypeAttr(type);
    }
    return keys;
}

std::string registryImage(const std::vector<std::wstring>& keys) {
    std::string image;
    for (const auto& key : keys) image += keyImage(HKEY_CLASSES_ROOT, key);
    return image;
}

// --unregister takes back what running the host wrote, and only that:
// another version of the library stays, and so does the registration of
// another copy of the host.
TEST(HostProgram, UnregisterTakesBackItsOwnRegistrationAndNothingElse) {
    const std::wstring built = testing_support::binaryPath(L"KavrelTypeLib.tlb");
    ComPtr<ITypeLib> library;
    ASSERT_HR(S_OK, LoadTypeLibEx(built.c_str(), REGKIND_NONE, &library));
    const std::vector<std::wstring> keys = libraryKeys(library.Get());
    ASSERT_EQ(8u, keys.size()) << "the library, six interfaces and the descriptor class";
    removeKeys(keys);
    {
        // An older host's version of the library.
        platform::unique_hkey older;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, (keys[0] + L"\\1.0\\0\\win32").c_str(), 0, nullptr,
                                                 0, KEY_ALL_ACCESS, nullptr, older.put(), nullptr));
        const std::wstring path = L"C:\\older host\\KavrelTypeLib.tlb";
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(older.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))));
    }
    const std::string before = registryImage(keys);

    {
        HostProcess host({L"--seconds", L"1"});
        EXPECT_EQ(0, host.finish(1s + slack)) << host.output();
    }
    const std::string registered = registryImage(keys);
    EXPECT_NE(std::string::npos, registered.find("Kavrel host plug-in contract")) << registered;
    EXPECT_NE(std::string::npos, registered.find("IKavrelPlugin")) << registered;
    EXPECT_EQ(std::string::npos, registered.find("CLSID\\")) << "the descriptor class is never in the registry";

    const std::string folder = utf8(host::executableFolder());
    const struct {
        const char* name;
        std::string line;
    } runs[] = {{"registered by this host", "unregistered KavrelTypeLib 2.1 (" + folder +
                                                "KavrelTypeLib.tlb) and its interfaces"},
                {"nothing left", "KavrelTypeLib 2.1 is not registered: nothing to remove"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        HostProcess host({L"--unregister"});
        EXPECT_EQ(0, host.finish(slack));
        EXPECT_EQ(std::vector<std::string>{run.line}, host.lines()) << host.output();
        EXPECT_EQ(before, registryImage(keys));
    }

    // Registered from another copy of the library: not this host's to remove.
    const std::wstring other = temporaryFile(L"brisolt-other-KavrelTypeLib.tlb");
    ASSERT_TRUE(CopyFileW(built.c_str(), other.c_str(), FALSE));
    host::registerHostTypeLibrary(other);
    platform::unique_bstr otherPath;
    ASSERT_HR(S_OK, QueryPathOfRegTypeLib(LIBID_KavrelTypeLib, 2, 1, 0, otherPath.put()));
    const std::string theirs = registryImage(keys);
    {
        HostProcess host({L"--unregister"});
        EXPECT_EQ(0, host.finish(slack));
        EXPECT_EQ(std::vector<std::string>{"KavrelTypeLib 2.1 is registered from " + utf8(otherPath.str()) +
                                           ", not from this folder: left alone"},
                  host.lines()) << host.output();
    }
    EXPECT_EQ(theirs, registryImage(keys));

    removeKeys(keys);
    DeleteFileW(other.c_str());
    host::registerHostTypeLibrary(built);
}

// ------------------------------------------------------------ output

// The demo's diagonal: at step s, row ((s - 1) mod 4) + 1 is full.
int diagonalRow(int step) { return (step - 1) % 4 + 1; }

// Channels 1..4 of each universe sent that differs from the one before,
// from the first lit one on, are the diagonal's steps in order, from step
// 2: the first that Start sends.
void expectDiagonalSteps(const std::vector<std::vector<std::uint8_t>>& universes) {
    std::vector<std::array<int, 4>> frames;
    for (const auto& universe : universes) {
        std::array<int, 4> levels{};
        for (size_t c = 0; c < 4 && c < universe.size(); ++c) levels[c] = universe[c];
        const bool dark = levels == std::array<int, 4>{};
        if ((frames.empty() && dark) || (!frames.empty() && frames.back() == levels)) continue;
        frames.push_back(levels);
    }
    ASSERT_GE(frames.size(), 2u) << "the light ran at least two steps";
    for (size_t i = 0; i < frames.size(); ++i) {
        std::array<int, 4> expected{};
        expected[diagonalRow(static_cast<int>(i) + 2) - 1] = 255;
        EXPECT_EQ(expected, frames[i]) << "step " << i + 2;
    }
}

TEST(HostProgram, SendsTheDemoLightAsArtNet) {
    Winsock winsock;
    LoopbackSocket node;
    const int universe = 0x123;  // net 1, sub-net 2, universe 3
    const std::wstring screenshot = temporaryFile(L"brisolt-output.png");
    HostProcess host({L"--demo", L"--start-address", L"1", L"--seconds", L"4", L"--universe", std::to_wstring(universe),
                      L"--artnet-out", L"127.0.0.1:" + std::to_wstring(node.port()), L"--screenshot", screenshot});
    const std::vector<ReceivedDmx> packets = receiveUntilExit(node, host, 4s + slack);
    EXPECT_EQ(0, host.finish(slack)) << host.output();
    ASSERT_GE(packets.size(), 4u) << host.output();

    // Numbered 1, 2, 3, ... (after 255 comes 1) without a gap.
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(static_cast<int>(i % 255 + 1), packets[i].sequence) << "packet " << i;
        EXPECT_EQ(universe, packets[i].universe) << "packet " << i;
    }

    std::vector<std::vector<std::uint8_t>> universes;
    for (const auto& packet : packets) universes.push_back(packet.levels);
    expectDiagonalSteps(universes);
    EXPECT_GE(packets.back().levels.size(), 4u) << "up to the highest channel set, rounded up to even";

    // The screenshot shows the pattern the demo clicked, in plain colours
    // where the light has not been yet.
    PngImage image(screenshot);
    ASSERT_TRUE(image.valid()) << "the PNG decodes";
    for (int step : {30, 31, 32, 33, 60}) {
        for (int row = 1; row <= 4; ++row)
            EXPECT_EQ(hex(row == diagonalRow(step) ? plain[row - 1] : black), hex(gridCell(image, step, row)))
                << "step " << step << " row " << row;
    }
    DeleteFileW(screenshot.c_str());
}

// With the plug-in's own start address, 0, the first row goes nowhere.
TEST(HostProgram, LogsEachChangeAndWhatItIgnoredOnce) {
    HostProcess host({L"--demo", L"--seconds", L"4"});
    EXPECT_EQ(0, host.finish(4s + slack));
    const auto ignored = host.lines("ignored:");
    EXPECT_EQ(std::vector<std::string>{"ignored: channel 0 is outside 1..512"}, ignored) << host.output();

    // Rows 2..4 are channels 1..3. Each step sends rows 1..4 in order; a
    // line for each level that differs from the one before on its channel.
    std::vector<std::string> expected;
    std::array<int, 4> level{};
    for (int step = 2; step <= 12; ++step) {
        for (int row = 1; row <= 4; ++row) {
            const int channel = row - 1, now = row == diagonalRow(step) ? 255 : 0;
            if (channel == 0 || now == level[static_cast<size_t>(channel)]) continue;
            level[static_cast<size_t>(channel)] = now;
            expected.push_back("DMX " + std::to_string(channel) + " = " + std::to_string(now));
        }
    }
    const auto logged = host.lines("DMX ");
    ASSERT_GE(logged.size(), 3u) << host.output();
    ASSERT_LE(logged.size(), expected.size()) << host.output();
    EXPECT_EQ(std::vector<std::string>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(logged.size())),
              logged);
}

// ------------------------------------------------------ its own window

HWND waitForWindow(const wchar_t* className, const wchar_t* title, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        HWND window = FindWindowW(className, title);
        if ((window != nullptr && IsWindowVisible(window)) || std::chrono::steady_clock::now() > end) return window;
        Sleep(20);
    }
}

// Without --seconds, as on a desktop: the user configures through the
// host's button and ends the host by closing its window.
TEST(HostProgram, ItsWindowConfiguresThePlugInAndClosingItEndsTheHost) {
    HostProcess host({L"--demo"});
    ASSERT_TRUE(host.waitFor("running until the host window is closed", slack)) << host.output();
    ASSERT_TRUE(host.waitFor("DMX 1 = 255", 10s)) << host.output();
    HWND window = FindWindowW(nullptr, L"Brisolt stand-in host");
    ASSERT_NE(nullptr, window);
    HWND configure = FindWindowExW(window, nullptr, L"Button", L"Configure");
    ASSERT_NE(nullptr, configure);
    // Posted: the prompt's modal loop holds the host until it is answered.
    PostMessageW(configure, BM_CLICK, 0, 0);

    HWND prompt = waitForWindow(L"#32770", L"Demo Plugin Configuration", 10s);
    ASSERT_NE(nullptr, prompt) << host.output();
    HWND edit = FindWindowExW(prompt, nullptr, L"Edit", nullptr);
    ASSERT_NE(nullptr, edit);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"100"));
    PostMessageW(prompt, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(host.waitFor("Configure: True", 10s)) << host.output();
    EXPECT_TRUE(host.waitFor("DMX 101 = 255", 10s)) << "the light moved to channels 100..103\n" << host.output();

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(0, host.finish(slack)) << host.output();
}

// ------------------------------------------------------------ input

struct BadPacket {
    const char* name;
    std::vector<std::uint8_t> datagram;
};

TEST(HostProgram, PassesArtNetInputToThePlugInAndDropsWhatIsNotArtDmx) {
    Winsock winsock;
    const int universe = 0x105;  // net 1, sub-net 0, universe 5
    const std::vector<std::uint8_t> beacon(4, 77);  // a level that must never arrive
    const std::vector<std::uint8_t> whole = artDmx(universe, beacon);
    std::vector<BadPacket> bad = {
        {"short", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 17)},
        {"wrong id", [&] { auto p = artDmx(universe, beacon); p[6] = 'T'; return p; }()},
        {"wrong opcode", artDmx(universe, beacon, -1, 14, 0x1234)},
        {"short poll", {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, 0}},
        {"old poll", {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 13, 0, 0}},
        {"old version", artDmx(universe, beacon, -1, 13)},
        {"length 0", artDmx(universe, {}, 0)},
        {"length 514", artDmx(universe, std::vector<std::uint8_t>(514, 77))},
        {"odd length", artDmx(universe, {77, 77, 77})},
        {"length beyond the datagram", artDmx(universe, beacon, 8)},
        {"wrong universe", artDmx(universe + 1, beacon)},
        {"oversized", artDmx(universe, std::vector<std::uint8_t>(3000, 77), 512)},
    };
    // Known to Art-Net 4 and of no concern to a node like this one: ArtPollReply,
    // ArtSync, ArtAddress, ArtTodRequest, ArtIpProg.
    const std::vector<std::vector<std::uint8_t>> leftAlone = {
        artDmx(universe, beacon, -1, 14, 0x2100), artDmx(universe, beacon, -1, 14, 0x5200),
        artDmx(universe, beacon, -1, 14, 0x6000), artDmx(universe, beacon, -1, 14, 0x8000),
        artDmx(universe, beacon, -1, 14, 0xF800)};
    LoopbackSocket sender, node;
    const unsigned short port = freePort();
    const std::wstring screenshot = temporaryFile(L"brisolt-input.png");
    HostProcess host({L"--receive", L"--start-address", L"1", L"--seconds", L"4", L"--universe",
                      std::to_wstring(universe), L"--artnet-in", std::to_wstring(port), L"--artnet-out",
                      L"127.0.0.1:" + std::to_wstring(node.port()), L"--screenshot", screenshot});
    ASSERT_TRUE(host.waitFor("Art-Net in: listening on 127.0.0.1:" + std::to_string(port), slack)) << host.output();

    // Row 1 full, row 2 half, row 3 off as it was, row 4 full and then off.
    for (size_t i = 0; i < bad.size() / 2; ++i) sender.sendTo(port, bad[i].datagram);
    sender.sendTo(port, artDmx(universe, {255, 60, 0, 200}));
    for (size_t i = bad.size() / 2; i < bad.size(); ++i) sender.sendTo(port, bad[i].datagram);
    for (const auto& datagram : leftAlone) sender.sendTo(port, datagram);
    sender.sendTo(port, artDmx(universe, {255, 60, 0, 10, 0, 0}));

    const std::vector<ReceivedDmx> output = receiveUntilExit(node, host, 4s + slack);
    EXPECT_EQ(0, host.finish(slack)) << host.output();

    // Only changes, and a channel never received before counts as one.
    EXPECT_EQ((std::vector<std::string>{"message 15: channel 1 = 255", "message 15: channel 2 = 60",
                                        "message 15: channel 3 = 0", "message 15: channel 4 = 200",
                                        "message 15: channel 4 = 10", "message 15: channel 5 = 0",
                                        "message 15: channel 6 = 0"}),
              host.lines("message 15:"));
    EXPECT_EQ(std::vector<std::string>{"dropped 12 invalid Art-Net packets (2 short, 1 wrong id, 1 wrong opcode, 2 old "
                                       "version, 2 bad length, 1 odd length, 1 length beyond datagram, 1 wrong "
                                       "universe, 1 oversized)"},
              host.lines("dropped "));
    EXPECT_EQ(std::vector<std::string>{"Art-Net in: 2 frames, 7 messages delivered, 0 polls answered, 5 other packets "
                                       "left alone"},
              host.lines("Art-Net in: 2"));

    PngImage image(screenshot);
    ASSERT_TRUE(image.valid()) << "the PNG decodes";
    for (int step : {1, 30, 60}) {
        SCOPED_TRACE("step " + std::to_string(step));
        EXPECT_EQ(hex(bright[0]), hex(gridCell(image, step, 1, 40)));
        EXPECT_EQ(hex(bright[0]), hex(gridCell(image, step, 1, 160)));
        EXPECT_EQ(hex(black), hex(gridCell(image, step, 2, 40))) << "a half cell's upper half stays dark";
        EXPECT_EQ(hex(bright[1]), hex(gridCell(image, step, 2, 160)));
        EXPECT_EQ(hex(black), hex(gridCell(image, step, 3)));
        EXPECT_EQ(hex(black), hex(gridCell(image, step, 4)));
    }
    DeleteFileW(screenshot.c_str());

    // Nothing changed on the output side, yet it went out every second.
    EXPECT_GE(output.size(), 3u);
    for (const auto& packet : output) EXPECT_EQ(std::vector<std::uint8_t>(2, 0), packet.levels);
}

// ------------------------------------------------- a second plug-in

// What the host said of its plug-ins, in order: its lines about their
// start and its errors.
std::vector<std::string> plugInLines(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        for (const char* prefix : {"Init:", "PluginName:", "ModuleInfo:", "Configure:", "demo:", "brisolt-host:"})
            if (line.rfind(prefix, 0) == 0) kept.push_back(line);
    return kept;
}

// Registered by the host from beside it, as its own is; taken away again.
class EchoPlugInRegistered {
public:
    ~EchoPlugInRegistered() { host::unregisterServerDll(testing_support::binaryPath(L"EchoPlugin.dll")); }
};

// The file of a plug-in given by its ProgID is looked for beside the host
// by its library's name, never by a path: here the path leads to a copy
// of the echo plug-in in a folder below, which stays unregistered.
TEST(HostProgram, RegistersNoFileWhereAProgIdsPathLeads) {
    EchoPlugInRegistered registered;
    host::unregisterServerDll(testing_support::binaryPath(L"EchoPlugin.dll"));
    const std::wstring below = host::executableFolder() + L"below";
    CreateDirectoryW(below.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(testing_support::binaryPath(L"EchoPlugin.dll").c_str(), (below + L"\\EchoPlugin.dll").c_str(),
                          FALSE));
    HostProcess host({L"--plugin", L"below\\EchoPlugin.clsKavrelPlugIn", L"--seconds", L"2"});
    const int status = host.finish(2s + slack);
    CLSID clsid{};
    const HRESULT found = CLSIDFromProgID(L"EchoPlugin.clsKavrelPlugIn", &clsid);
    host::unregisterServerDll(below + L"\\EchoPlugin.dll");
    DeleteFileW((below + L"\\EchoPlugin.dll").c_str());
    RemoveDirectoryW(below.c_str());
    EXPECT_EQ(1, status);
    EXPECT_EQ(std::vector<std::string>{"brisolt-host: creating below\\EchoPlugin.clsKavrelPlugIn failed: 0x800401F3 "
                                       "Invalid class string"},
              host.lines("brisolt-host:"))
        << host.output();
    EXPECT_HR(CO_E_CLASSSTRING, found) << "registered from the folder below";
}

// Ours and the echo plug-in (tests/echo_plugin.cpp) in one run: each
// created, initialised, described and configured in the order given, with
// its own start address; ours shown and running the demo, the echo one,
// which hands over no window, said so. Both set channels of the one
// universe, which goes out whole; the Art-Net input reaches both, as both
// asked for message 15, and the echo plug-in's echo comes back on channel
// + 256.
TEST(HostProgram, RunsASecondPlugInBesideItsOwn) {
    EchoPlugInRegistered registered;
    Winsock winsock;
    LoopbackSocket sender, node;
    const unsigned short port = freePort();
    HostProcess host({L"--plugin", L"EchoPlugin.clsKavrelPlugIn", L"--demo", L"--start-address", L"3,7", L"--seconds",
                      L"4", L"--artnet-in", std::to_wstring(port), L"--artnet-out",
                      L"127.0.0.1:" + std::to_wstring(node.port())});
    ASSERT_TRUE(host.waitFor("running for 4 seconds", slack)) << host.output();
    sender.sendTo(port, artDmx(0, {255, 60, 0, 200}));
    const std::vector<ReceivedDmx> output = receiveUntilExit(node, host, 4s + slack);
    EXPECT_EQ(0, host.finish(slack)) << host.output();

    EXPECT_EQ((std::vector<std::string>{"Init: True", "PluginName: Kavrel Demo Plugin (Lauflicht)",
                                        "ModuleInfo: Lauflicht Demo Plugin by Brisolt Project, window frmTutorMain, "
                                        "messages 3 15",
                                        "Init: True", "PluginName: Echo test plug-in",
                                        "ModuleInfo: Echo by the host's tests, window , messages 15",
                                        "Configure: True, start address 3 answered", "Configure: True",
                                        "brisolt-host: Echo test plug-in handed over no window",
                                        "demo: diagonal pattern clicked, Start pressed"}),
              plugInLines(host.lines()))
        << host.output();
    // Ours from channel 3 on: step 2 lights its row 2. The echo: each level
    // that came in, 256 channels up (channel 3's 0 changes nothing).
    const auto dmx = host.lines("DMX ");
    for (const char* line : {"DMX 4 = 255", "DMX 257 = 255", "DMX 258 = 60", "DMX 260 = 200"})
        EXPECT_NE(dmx.end(), std::find(dmx.begin(), dmx.end(), line)) << line << "\n" << host.output();
    EXPECT_EQ(std::vector<std::string>{"Art-Net in: 1 frames, 8 messages delivered, 0 polls answered, 0 other packets "
                                       "left alone"},
              host.lines("Art-Net in: 1")) << host.output();

    // One universe, both plug-ins' channels in it.
    ASSERT_FALSE(output.empty()) << host.output();
    const std::vector<std::uint8_t>& last = output.back().levels;
    ASSERT_GE(last.size(), 260u);
    EXPECT_EQ((std::vector<std::uint8_t>{255, 60, 0, 200}), std::vector<std::uint8_t>(last.begin() + 256, last.begin() + 260));
    EXPECT_EQ(255, *std::max_element(last.begin() + 2, last.begin() + 6)) << "ours runs on channels 3..6";
}

// ------------------------------------------------------------ polls

// An ArtPoll written from the packet's layout: TalkToMe flags, and the
// range of port addresses a targeted poll asks for.
std::vector<std::uint8_t> artPoll(std::uint8_t flags = 0, int top = -1, int bottom = -1) {
    std::vector<std::uint8_t> packet = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, flags, 0};
    if (top >= 0) {
        for (int value : {top, bottom}) {
            packet.push_back(static_cast<std::uint8_t>(value >> 8));
            packet.push_back(static_cast<std::uint8_t>(value & 0xFF));
        }
    }
    return packet;
}

std::vector<std::uint8_t> bytesAt(const std::vector<std::uint8_t>& packet, size_t at, size_t count) {
    if (at + count > packet.size()) return {};
    return std::vector<std::uint8_t>(packet.begin() + static_cast<std::ptrdiff_t>(at),
                                     packet.begin() + static_cast<std::ptrdiff_t>(at + count));
}

// A NUL-terminated text field of `size` bytes; "<unterminated>" when it has no NUL.
std::string textAt(const std::vector<std::uint8_t>& packet, size_t at, size_t size) {
    const auto field = bytesAt(packet, at, size);
    const auto end = std::find(field.begin(), field.end(), 0);
    if (end == field.end()) return "<unterminated>";
    return std::string(field.begin(), end);
}

struct ReplyField {
    const char* name;
    size_t at;
    std::vector<std::uint8_t> bytes;
};

// The fields of ArtPollReply (Art-Net 4) that describe the host: where it
// takes unicast, its universe, its ports and what flows through them.
void expectFields(const std::vector<std::uint8_t>& reply, const std::vector<ReplyField>& fields) {
    ASSERT_EQ(239u, reply.size()) << "an ArtPollReply";
    for (const auto& field : fields)
        EXPECT_EQ(field.bytes, bytesAt(reply, field.at, field.bytes.size())) << field.name;
}

// Other Art-Net programs on this computer, as Wine gives them sockets: one
// that sends and takes unicast on 127.0.0.1 (any other address of loopback
// becomes the wildcard), and one on the wildcard address, which also hears
// broadcasts. Replies go to Art-Net's port of the poller.
struct Pollers {
    LoopbackSocket own{INADDR_LOOPBACK, 6454, LoopbackSocket::Sharing::shared};
    LoopbackSocket everyone{INADDR_ANY, 6454, LoopbackSocket::Sharing::shared};
};

TEST(HostProgram, AnswersEachPollWithAReplyThatDescribesIt) {
    Winsock winsock;
    LoopbackSocket node;
    Pollers pollers;
    const unsigned short port = freePort();
    HostProcess host({L"--start-address", L"1", L"--seconds", L"4", L"--universe", L"291", L"--artnet-in",
                      std::to_wstring(port), L"--artnet-out", L"127.0.0.1:" + std::to_wstring(node.port())});
    ASSERT_TRUE(host.waitFor("Art-Net in: listening on 127.0.0.1:" + std::to_string(port), slack)) << host.output();

    // A controller here polls from 127.0.0.1, the host's own address, where a
    // reply would come back to the host: it goes to loopback's broadcast
    // address, which the controller's socket on the wildcard address hears.
    pollers.own.sendTo(port, artPoll());
    const std::vector<std::uint8_t> reply = pollers.everyone.receive();
    const auto portLow = static_cast<std::uint8_t>(port & 0xFF), portHigh = static_cast<std::uint8_t>(port >> 8);
    // 291: net 1, sub-net 2, universe 3.
    expectFields(reply, {{"ID", 0, {'A', 'r', 't', '-', 'N', 'e', 't', 0}},
                         {"OpCode ArtPollReply, low byte first", 8, {0x00, 0x21}},
                         {"IP address", 10, {127, 0, 0, 1}},
                         {"port, low byte first", 14, {portLow, portHigh}},
                         {"NetSwitch", 18, {1}},
                         {"SubSwitch", 19, {2}},
                         {"Oem: unknown", 20, {0x00, 0xFF}},
                         {"Status1: port address set by front panel", 23, {0x10}},
                         {"NumPorts", 172, {0, 2}},
                         {"PortTypes: an output and an input of DMX512", 174, {0x80, 0x40, 0, 0}},
                         {"GoodInput: the host's own DMX goes out", 178, {0, 0x80, 0, 0}},
                         {"GoodOutputA: nothing received yet", 182, {0, 0, 0, 0}},
                         {"SwIn: universe 3 (sub-net in the high nibble)", 186, {0, 0x23, 0, 0}},
                         {"SwOut", 190, {0x23, 0, 0, 0}},
                         {"Style: a node", 200, {0x00}},
                         {"BindIp", 207, {127, 0, 0, 1}},
                         {"BindIndex: the root device", 211, {1}},
                         {"Status2: 15-bit port addresses", 212, {0x08}},
                         {"GoodOutputB: no RDM", 213, {0x80, 0x80, 0, 0}}});
    EXPECT_EQ("Brisolt host", textAt(reply, 26, 18)) << "ShortName";
    EXPECT_EQ("Brisolt stand-in host - Kavrel Demo Plugin (Lauflicht)", textAt(reply, 44, 64)) << "LongName";
    EXPECT_EQ(0u, textAt(reply, 108, 64).rfind("#0001 [0000] 0 frames in, ", 0)) << textAt(reply, 108, 64);

    // After a frame: the output port says data arrives, the report counts on.
    pollers.own.sendTo(port, artDmx(291, {9, 9}));
    pollers.own.sendTo(port, artPoll());
    const std::vector<std::uint8_t> again = pollers.everyone.receive();
    expectFields(again, {{"GoodOutputA: data received", 182, {0x80, 0, 0, 0}}});
    EXPECT_EQ(0u, textAt(again, 108, 64).rfind("#0001 [0001] 1 frames in, ", 0)) << textAt(again, 108, 64);

    // A targeted poll is answered by the nodes with a port address in its range.
    struct Targeted {
        int top, bottom;
        bool answered;
    };
    for (const Targeted& poll : {Targeted{291, 291, true}, Targeted{290, 0, false}, Targeted{32767, 292, false},
                                 Targeted{300, 200, true}}) {
        pollers.own.sendTo(port, artPoll(0x20, poll.top, poll.bottom));
        EXPECT_EQ(poll.answered, !pollers.everyone.receive().empty()) << "targeted " << poll.bottom << ".." << poll.top;
    }
    // Without its range, the targeted flag asks everyone.
    pollers.own.sendTo(port, artPoll(0x20));
    EXPECT_FALSE(pollers.everyone.receive().empty()) << "targeted without a range";
    EXPECT_TRUE(pollers.own.receive().empty()) << "a reply unicast to the poller's address, the host's own";

    EXPECT_EQ(0, host.finish(4s + slack)) << host.output();
    EXPECT_EQ(std::vector<std::string>{"Art-Net in: answering polls from 127.0.0.1"}, host.lines("Art-Net in: answering"));
    EXPECT_EQ(std::vector<std::string>{"dropped 0 invalid Art-Net packets"}, host.lines("dropped "));
}

// On the wildcard address the host says the address the poller reaches it
// at, and answers it alone; without output it has just the one port.
TEST(HostProgram, OnTheWildcardAddressRepliesToThePollerAlone) {
    Winsock winsock;
    Pollers pollers;
    const unsigned short port = freePort();
    HostProcess host({L"--seconds", L"2", L"--artnet-in", std::to_wstring(port), L"--artnet-in-address", L"0.0.0.0"});
    ASSERT_TRUE(host.waitFor("Art-Net in: listening on 0.0.0.0:" + std::to_string(port), slack)) << host.output();
    pollers.own.sendTo(port, artPoll());
    expectFields(pollers.own.receive(), {{"IP address", 10, {127, 0, 0, 1}},
                                         {"NumPorts", 172, {0, 1}},
                                         {"PortTypes: an output", 174, {0x80, 0, 0, 0}},
                                         {"SwIn", 186, {0, 0, 0, 0}},
                                         {"NetSwitch, SubSwitch", 18, {0, 0}}});
    EXPECT_TRUE(pollers.everyone.receive().empty()) << "unicast, not broadcast";
    // A poll from another port is answered on Art-Net's port of the
    // poller's address, not on the port it came from.
    LoopbackSocket elsewhere;
    elsewhere.sendTo(port, artPoll());
    expectFields(pollers.own.receive(), {{"OpCode ArtPollReply, low byte first", 8, {0x00, 0x21}}});
    EXPECT_TRUE(elsewhere.receive().empty()) << "a reply to the poll's own port " << elsewhere.port();
    EXPECT_EQ(0, host.finish(2s + slack)) << host.output();
}

// ------------------------------------------------------------ sACN

using testing_support::sacn::Bytes;

constexpr std::uint32_t ipv4(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

Bytes bytesOf(const Bytes& packet, size_t at, size_t count) {
    if (at + count > packet.size()) return {};
    return Bytes(packet.begin() + static_cast<std::ptrdiff_t>(at), packet.begin() + static_cast<std::ptrdiff_t>(at + count));
}

// "ea572f4b-8eae-515b-a690-d73597a31584", from a packet's CID field.
std::string cidAt(const Bytes& packet) {
    std::string text;
    char digits[3];
    for (size_t i = 22; i < 38 && i < packet.size(); ++i) {
        if (i == 26 || i == 28 || i == 30 || i == 32) text += '-';
        std::snprintf(digits, sizeof digits, "%02x", packet[i]);
        text += digits;
    }
    return text;
}

// Root vector 4: data; 8: universe discovery (or synchronization).
bool isData(const Bytes& packet) { return packet.size() > 21 && packet[21] == 0x04; }

TEST(HostProgram, SendsTheDemoLightAsSacnToItsUniversesGroup) {
    Winsock winsock;
    LoopbackSocket receiver(INADDR_ANY, 5568, LoopbackSocket::Sharing::shared);
    receiver.join(ipv4(239, 255, 1, 44));     // universe 300
    receiver.join(ipv4(239, 255, 250, 214));  // universe discovery
    HostProcess host({L"--demo", L"--start-address", L"1", L"--seconds", L"4", L"--sacn-out", L"300",
                      L"--sacn-priority", L"150"});
    const auto datagrams = datagramsUntilExit(receiver, host, 4s + slack);
    EXPECT_EQ(0, host.finish(slack)) << host.output();

    std::vector<Bytes> data, discovery;
    for (const auto& datagram : datagrams) (isData(datagram) ? data : discovery).push_back(datagram);
    ASSERT_GE(data.size(), 6u) << host.output();
    const std::string cid = cidAt(data[0]);
    for (size_t i = 0; i < data.size(); ++i) {
        SCOPED_TRACE("packet " + std::to_string(i));
        ASSERT_EQ(638u, data[i].size()) << "the whole universe, 512 levels";
        EXPECT_EQ(static_cast<int>(i % 256), data[i][111]) << "numbered from 0 without a gap";
        EXPECT_EQ((Bytes{0x01, 0x2C}), bytesOf(data[i], 113, 2)) << "universe 300";
        EXPECT_EQ(150, data[i][108]) << "priority";
        EXPECT_EQ(cid, cidAt(data[i]));
        EXPECT_EQ(i + 3 >= data.size() ? 0x40 : 0x00, data[i][112]) << "the last three end the stream";
    }
    for (size_t i = data.size() - 3; i < data.size(); ++i)
        EXPECT_EQ(bytesOf(data[data.size() - 4], 126, 512), bytesOf(data[i], 126, 512)) << "the last levels, packet " << i;
    std::vector<std::vector<std::uint8_t>> universes;
    for (const auto& packet : data) universes.push_back(bytesOf(packet, 126, 512));
    expectDiagonalSteps(universes);

    // Listed at the start, under the same CID.
    ASSERT_GE(discovery.size(), 1u) << host.output();
    EXPECT_EQ(122u, discovery[0].size());
    EXPECT_EQ((Bytes{0x01, 0x2C}), bytesOf(discovery[0], 120, 2)) << "the universe list";
    EXPECT_EQ(cid, cidAt(discovery[0]));

    // The first host running on this computer: the name-based CID of its
    // MachineGuid and 1, as the host says.
    EXPECT_EQ(host::sacn::cidText(host::sacn::nameBasedCid(host::sacn::computerIdentity(), 1)),
              std::wstring(cid.begin(), cid.end()));
    EXPECT_EQ(std::vector<std::string>{"sACN out: universe 300 (239.255.1.44) to 239.255.1.44:5568, priority 150, CID " +
                                       cid + " (source 1 on this computer)"},
              host.lines("sACN out: universe"));
    EXPECT_EQ(std::vector<std::string>{"sACN out: " + std::to_string(data.size()) + " data packets, " +
                                       std::to_string(discovery.size()) +
                                       (discovery.size() == 1 ? " universe discovery packet sent"
                                                              : " universe discovery packets sent")},
              host.lines("sACN out: " + std::to_string(data.size())));
}

TEST(HostProgram, SendsSacnToTheAddressItIsGivenInsteadOfTheGroup) {
    Winsock winsock;
    LoopbackSocket node;
    LoopbackSocket groupMember(INADDR_ANY, 5568, LoopbackSocket::Sharing::shared);
    groupMember.join(ipv4(239, 255, 0, 1));
    const std::string port = std::to_string(node.port());
    HostProcess host({L"--seconds", L"2", L"--sacn-out", L"1", L"--sacn-to", L"127.0.0.1:" + std::wstring(port.begin(), port.end())});
    const auto datagrams = datagramsUntilExit(node, host, 2s + slack);
    EXPECT_EQ(0, host.finish(slack)) << host.output();
    const auto data = std::count_if(datagrams.begin(), datagrams.end(), isData);
    EXPECT_GE(data, 7) << "three at the start, the keep-alives, the three at the end";
    EXPECT_GE(static_cast<long>(datagrams.size()) - data, 1) << "the universe discovery comes here too";
    for (const auto& datagram : datagrams)
        if (isData(datagram)) {
            EXPECT_EQ((Bytes{0x00, 0x01}), bytesOf(datagram, 113, 2)) << "universe 1";
        }
    for (auto datagram = groupMember.receive(); !datagram.empty(); datagram = groupMember.receive())
        EXPECT_FALSE(isData(datagram)) << "data to the group as well";
    ASSERT_EQ(1u, host.lines("sACN out: universe 1 ").size()) << host.output();
    EXPECT_EQ(0u, host.lines("sACN out: universe 1 ")[0].rfind("sACN out: universe 1 (239.255.0.1) to 127.0.0.1:" + port +
                                                               ", priority 100, CID ", 0));
}

// The demo's light as it arrives here, timed on arrival: each state of
// the levels, the first one at the start too, comes at least three times
// in a row before the stream falls back to keep-alives; a keep-alive (the
// fourth packet of a state and on) comes 800..1000 ms after the packet
// before it; and no gap is longer than 1000 ms from the first packet on.
TEST(HostProgram, SendsEachSacnStateThreeTimesThenKeepsItAliveEvery800To1000Ms) {
    Winsock winsock;
    LoopbackSocket node;
    const std::string port = std::to_string(node.port());
    HostProcess host({L"--demo", L"--start-address", L"1", L"--seconds", L"8", L"--sacn-out", L"1", L"--sacn-to",
                      L"127.0.0.1:" + std::wstring(port.begin(), port.end())});
    const auto arrivals = arrivalsUntilExit(node, host, 8s + slack);
    EXPECT_EQ(0, host.finish(slack)) << host.output();

    struct Packet {
        double at;  // ms after the first
        int sequence;
        Bytes levels;
    };
    std::vector<Packet> stream;
    for (const auto& arrival : arrivals) {
        if (!isData(arrival.datagram) || arrival.datagram.size() != 638 || arrival.datagram[112] != 0) continue;
        const std::chrono::duration<double, std::milli> at = arrival.at - arrivals.front().at;
        stream.push_back({at.count(), arrival.datagram[111], bytesOf(arrival.datagram, 126, 512)});
    }
    ASSERT_GE(stream.size(), 8u) << host.output();

    std::string timeline;  // for the message: "+25.1 =" a copy or keep-alive, "+97.0 *" a new state
    int run = 1, keepAlives = 0, states = 1;
    for (size_t i = 1; i < stream.size(); ++i) {
        const double gap = stream[i].at - stream[i - 1].at;
        const bool same = stream[i].levels == stream[i - 1].levels;
        char entry[32];
        std::snprintf(entry, sizeof entry, " +%.1f %c", gap, same ? '=' : '*');
        timeline += entry;
        SCOPED_TRACE("packet " + std::to_string(i) + ", " + std::to_string(gap) + " ms after the one before");
        EXPECT_EQ((stream[i - 1].sequence + 1) % 256, stream[i].sequence) << "none lost on the way";
        EXPECT_LE(gap, 1000.0);
        if (same) {
            if (++run > 3) {
                EXPECT_GE(gap, 800.0) << "a keep-alive";
                ++keepAlives;
            }
        } else {
            EXPECT_GE(run, 3) << "the state before went out three times";
            run = 1;
            ++states;
        }
    }
    EXPECT_GE(states, 6) << "the start and the light's steps" << timeline;
    EXPECT_GE(keepAlives, 5) << timeline;
    if (HasFailure()) ADD_FAILURE() << "the stream as it arrived:" << timeline;
}

TEST(HostProgram, PassesSacnInputToThePlugInAndCountsWhatItDrops) {
    using namespace testing_support::sacn;
    Winsock winsock;
    LoopbackSocket desk;
    HostProcess host({L"--receive", L"--start-address", L"1", L"--seconds", L"4", L"--sacn-in", L"7"});
    ASSERT_TRUE(host.waitFor("sACN in: listening on 0.0.0.0:5568, universe 7 (239.255.0.7)", slack)) << host.output();
    // To the universe's group, and only the slots set, as OLA sends them.
    desk.sendTo(5568, dataPacket({.sequence = 5, .levels = {255, 60, 0, 200}}), ipv4(239, 255, 0, 7));
    ASSERT_TRUE(host.waitFor("message 15: channel 4 = 200", 10s)) << host.output();

    // Unicast from here on, each with levels that must never arrive.
    const Bytes beacon = {77, 77, 77, 77};
    const Bytes next = dataPacket({.sequence = 6, .levels = beacon});
    for (const Bytes& packet : {Bytes(next.begin(), next.begin() + 40), patched(next, 18, {0, 0, 0, 5}),
                                patched(next, 118, {0xA0}), dataPacket({.sequence = 5, .levels = beacon}),
                                dataPacket({.priority = 201, .sequence = 6, .levels = beacon}),
                                dataPacket({.sequence = 6, .options = 0x80, .levels = beacon}), extendedPacket(1, 49),
                                dataPacket({.sequence = 6, .universe = 8, .levels = beacon}),
                                dataPacket({.sequence = 6, .options = 0x40, .levels = beacon})})
        desk.sendTo(5568, packet);
    EXPECT_EQ(0, host.finish(4s + slack)) << host.output();

    EXPECT_EQ((std::vector<std::string>{"message 15: channel 1 = 255", "message 15: channel 2 = 60",
                                        "message 15: channel 3 = 0", "message 15: channel 4 = 200"}),
              host.lines("message 15:"));
    EXPECT_EQ((std::vector<std::string>{
                  "sACN in: source \"Desk\" (CID 10111213-1415-1617-1819-1a1b1c1d1e1f) at priority 100, 4 slots",
                  "sACN in: source \"Desk\" (CID 10111213-1415-1617-1819-1a1b1c1d1e1f) ended its stream"}),
              host.lines("sACN in: source"));
    EXPECT_EQ(std::vector<std::string>{"sACN in: 1 packet, 4 messages delivered, 1 source, 2 other packets left alone "
                                       "(1 synchronization, 1 other universe)"},
              host.lines("sACN in: 1 "));
    EXPECT_EQ((std::vector<std::string>{"dropped 3 invalid sACN packets (1 short, 1 wrong vector, 1 wrong address type)",
                                        "dropped 4 sACN packets by the rules (1 older sequence, 1 priority above 200, 1 "
                                        "preview, 1 terminated)"}),
              host.lines("dropped "));
}

// Every Art-Net program on a computer listens on the same port.
TEST(HostProgram, SharesItsArtNetPortAndSaysWhyWhenItCannot) {
    Winsock winsock;
    const unsigned short port = freePort();
    const std::string portText = std::to_string(port);
    {
        LoopbackSocket other(INADDR_ANY, port, LoopbackSocket::Sharing::shared);
        HostProcess host({L"--seconds", L"1", L"--artnet-in", std::to_wstring(port)});
        EXPECT_EQ(0, host.finish(1s + slack)) << host.output();
        EXPECT_EQ(std::vector<std::string>{"Art-Net in: listening on 127.0.0.1:" + portText +
                                           ", universe 0 (net 0, sub-net 0, universe 0)"},
                  host.lines("Art-Net in: listening"));
    }
    {
        LoopbackSocket keeper(INADDR_LOOPBACK, port, LoopbackSocket::Sharing::exclusive);
        HostProcess host({L"--seconds", L"1", L"--artnet-in", std::to_wstring(port)});
        EXPECT_EQ(1, host.finish(1s + slack)) << host.output();
        const std::string description = systemText(WSAEACCES);
        ASSERT_FALSE(description.empty()) << "the system has a text for WSAEACCES";
        EXPECT_EQ(std::vector<std::string>{"brisolt-host: 0x8007271D cannot bind to 127.0.0.1:" + portText +
                                           ": another program holds this port without sharing it, or the system reserves it (" +
                                           description +
                                           ")"},
                  host.lines("brisolt-host: "));
    }
}

// A socket's failure is described, also where the system's message table
// knows no Winsock code: Windows' own words, never a bare number.
TEST(SocketErrors, EachFailureAPortMeetsIsDescribed) {
    const struct {
        int error;
        const wchar_t* text;  // Windows' description; empty: any the system has
    } cases[] = {
        {WSAEADDRINUSE, L"Only one usage of each socket address (protocol/network address/port) is normally permitted."},
        {WSAEADDRNOTAVAIL, L"The requested address is not valid in its context."},
        {WSAENETUNREACH, L"A socket operation was attempted to an unreachable network."},
        {WSAEHOSTUNREACH, L"A socket operation was attempted to an unreachable host."},
        {WSAEACCES, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const std::wstring text = host::describeSocketError(c.error);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(std::wstring::npos, text.find(L"0x")) << "a number is no description";
        EXPECT_EQ(std::wstring::npos, text.find(L"%1"));
        if (*c.text) {
            EXPECT_EQ(c.text, text);
        }
    }
}

}  // namespace
