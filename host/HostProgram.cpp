#include "HostProgram.h"

#include "ArtNetInput.h"
#include "ArtNetOutput.h"
#include "ConsoleOutput.h"
#include "HostSetup.h"
#include "HostWindow.h"
#include "ModuleDescriptor.h"
#include "PluginSession.h"
#include "PngFile.h"
#include "SacnIdentity.h"
#include "SacnInput.h"
#include "SacnOutput.h"
#include "StandInHost.h"
#include "Tally.h"
#include "UserActions.h"
#include "WindowCapture.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace host {

namespace {

using Clock = std::chrono::steady_clock;
using Microsoft::WRL::ComPtr;

constexpr wchar_t hostTitle[] = L"Brisolt stand-in host";
constexpr LONG channelMessage = 15;  // Arg1 channel 1..512, Arg2 level
constexpr UINT refreshMilliseconds = 1000;
// Often enough that a silent sACN source is let go of soon after its 2.5 s.
constexpr UINT sacnTickMilliseconds = 100;

// Art-Net's names are ASCII.
std::string ascii(const std::wstring& text) {
    std::string result;
    for (wchar_t c : text) result += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    return result;
}

std::wstring universeText(int portAddress) {
    return L"universe " + std::to_wstring(portAddress) + L" (net " + std::to_wstring(portAddress >> 8) +
           L", sub-net " + std::to_wstring(portAddress >> 4 & 15) + L", universe " + std::to_wstring(portAddress & 15) +
           L")";
}

// Beside `previous` (to its right, or else below it) where the screen has
// room; where it has none, left where it is.
void placeBeside(HWND window, HWND previous) {
    RECT other{}, mine{};
    if (!GetWindowRect(previous, &other) || !GetWindowRect(window, &mine)) return;
    const int width = mine.right - mine.left, height = mine.bottom - mine.top, gap = 8;
    POINT place{other.right + gap, other.top};
    if (place.x + width > GetSystemMetrics(SM_CXSCREEN)) place = {other.left, other.bottom + gap};
    if (place.y + height > GetSystemMetrics(SM_CYSCREEN)) return;
    SetWindowPos(window, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::wstring groupText(int universe) {
    return L"universe " + std::to_wstring(universe) + L" (" + ipv4Text(sacn::groupOf(universe).value_or(0)) + L")";
}

// One plug-in the host runs: its session and what the host learnt of it.
struct HostedPlugin {
    std::wstring progId;
    std::unique_ptr<PluginSession> session;
    std::wstring name;           // its PluginName, or its ProgID while that is unknown
    HWND window = nullptr;       // its window once shown
    int deliveryFailures = 0;
};

class Host {
public:
    explicit Host(const HostOptions& options) : options_(options) {}
    int run();

private:
    void setUp();
    void registerPlugins();
    bool startPlugins();
    bool startPlugin(HostedPlugin& plugin);
    void showPlugins();
    void showPlugin(HostedPlugin& plugin, HWND& previous);
    void operate(HostedPlugin& plugin);
    // "the plug-in" while there is one, else the plug-in's name.
    std::wstring who(const HostedPlugin& plugin) const;
    void openInput();
    void pumpUntilDone();
    bool finish();  // false: the screenshot asked for was not saved
    void shutDown() noexcept;

    void channelSet(const ChannelEvent& event);
    void openArtNetInput();
    void openSacnOutput();
    void openSacnInput();
    void levelReceived(int channel, int level, int& delivered);
    void configureAll();
    void configure(HostedPlugin& plugin, const std::optional<long>& answer);
    void refresh();
    void armWatchdog(std::chrono::milliseconds limit);
    artnet::NodeDescription describeNode() const;

    const HostOptions& options_;
    std::unique_ptr<DescriptorClass> descriptors_;
    std::optional<WinsockSession> winsock_;
    std::unique_ptr<HostWindow> window_;
    std::shared_ptr<HostState> state_ = std::make_shared<HostState>();
    std::unique_ptr<ArtNetOutput> output_;
    std::unique_ptr<ArtNetInput> input_;
    std::optional<sacn::SourceIdentity> identity_;
    std::unique_ptr<SacnOutput> sacnOutput_;
    std::unique_ptr<SacnInput> sacnInput_;
    // In the order given; shut down the other way round.
    std::vector<HostedPlugin> plugins_;
    UINT flushMessage_ = 0;
    bool flushPending_ = false;
    int configuring_ = 0;  // Configure calls under way (each runs a modal loop)
    UINT_PTR watchdog_ = 0;
    bool quit_ = false;
    int delivered_ = 0;
    int sacnDelivered_ = 0;
};

int Host::run() {
    int status = 0;
    try {
        setUp();
        if (startPlugins()) {
            showPlugins();
            openInput();
            pumpUntilDone();
            if (!finish()) status = 1;
        } else {
            status = 1;
        }
    } catch (const PluginFailure& failure) {
        printError(failure.text());
        status = 1;
    } catch (const platform::Error& error) {
        printError(describe(error));
        status = 1;
    } catch (...) {
        printError(L"unexpected failure");
        status = 1;
    }
    shutDown();
    return status;
}

void Host::setUp() {
    const std::wstring library = executableFolder() + L"KavrelTypeLib.tlb";
    try {
        registerHostTypeLibrary(library);
    } catch (const platform::Error& error) {
        throw PluginFailure{L"registering " + library, error};
    }
    descriptors_ = std::make_unique<DescriptorClass>();
    if (options_.descriptorRefuses == L"Add")
        descriptors_->rules->refuseAdd = true;
    else
        descriptors_->rules->refuse = options_.descriptorRefuses;
    registerPlugins();

    window_ = std::make_unique<HostWindow>(hostTitle);
    window_->onClosed = [this] {
        quit_ = true;
        PostQuitMessage(0);
    };
    window_->onConfigure = [this] { configureAll(); };
    flushMessage_ = window_->addMessage([this](WPARAM, LPARAM) {
        flushPending_ = false;
        if (output_) output_->send();
        if (sacnOutput_) sacnOutput_->flush();
    });
    state_->onChannel = [this](const ChannelEvent& event) { channelSet(event); };

    std::wstring output = L"Output: this window and the log";
    if (options_.artnetOut) {
        winsock_.emplace();
        output_ = std::make_unique<ArtNetOutput>(*options_.artnetOut, options_.universe);
        const std::wstring where = output_->node().text() + L", " + universeText(options_.universe);
        printLine(L"Art-Net out: " + where);
        output = L"Output: window, log, Art-Net to " + output_->node().text() + L", universe " +
                 std::to_wstring(options_.universe);
        output_->send();  // the node learns of us before the first change
    }
    if (options_.sacnOut) {
        openSacnOutput();
        output += L", sACN " + groupText(*options_.sacnOut);
        if (options_.sacnTo) output += L" to " + options_.sacnTo->text();
    }
    window_->setLine(HostWindow::Line::output, output);
    window_->setLine(HostWindow::Line::input, L"Input: none");
    window_->every(refreshMilliseconds, [this] { refresh(); });
    // Setting up takes a few seconds; a prompt nobody answers, forever.
    if (options_.seconds > 0) armWatchdog(std::chrono::seconds(options_.seconds) + std::chrono::seconds(30));
}

// A run with a deadline ends by then, also when a modal loop of the
// plug-in's (a message, its prompt) holds the thread and nobody answers
// it: this timer ticks there too. Otherwise it goes with the window.
void Host::armWatchdog(std::chrono::milliseconds limit) {
    if (watchdog_ != 0) window_->stop(watchdog_);
    watchdog_ = window_->every(static_cast<UINT>(limit.count()), [] {
        const std::wstring dialog = openDialogText();
        printError(L"the plug-in still holds a dialog after the given time" +
                   (dialog.empty() ? std::wstring() : L" (" + dialog + L")") + L"; ending the host");
        ExitProcess(1);
    });
}

// The host's own plug-in is registered from beside it, as regsvr32 would;
// each other one too where its DLL lies there, and otherwise it runs as it
// was registered before.
void Host::registerPlugins() {
    const std::wstring folder = executableFolder();
    const std::wstring own = libraryFileOf(ownPlugin());
    std::vector<std::wstring> files{own};
    for (const std::wstring& progId : options_.plugins()) {
        const std::wstring file = libraryFileOf(progId);
        if (file.empty() || std::any_of(files.begin(), files.end(), [&](const std::wstring& registered) {
                return CompareStringOrdinal(file.c_str(), -1, registered.c_str(), -1, TRUE) == CSTR_EQUAL;
            }))
            continue;
        if (GetFileAttributesW((folder + file).c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        files.push_back(file);
    }
    for (const std::wstring& file : files) {
        try {
            registerServerDll(folder + file);
        } catch (const platform::Error& error) {
            // Whatever registration is left from before is not this plug-in's.
            throw PluginFailure{L"registering " + folder + file, error};
        }
    }
}

// Creation, Init and ModuleInfo of each: without them there is nothing to host.
bool Host::startPlugins() {
    for (const std::wstring& progId : options_.plugins()) {
        plugins_.push_back(HostedPlugin{progId, nullptr, progId});
        if (!startPlugin(plugins_.back())) return false;
    }
    std::wstring names;
    for (const HostedPlugin& plugin : plugins_) names += (names.empty() ? L"" : L", ") + plugin.name;
    window_->setLine(HostWindow::Line::plugin, (plugins_.size() == 1 ? L"Plug-in: " : L"Plug-ins: ") + names);
    return true;
}

bool Host::startPlugin(HostedPlugin& plugin) {
    plugin.session = std::make_unique<PluginSession>(plugin.progId);
    PluginSession& session = *plugin.session;
    std::wstring file = session.fileName();
    if (file.empty()) file = executableFolder() + libraryFileOf(plugin.progId);
    // Each plug-in its own helper, all of them on the one universe.
    ComPtr<IDispatch> helper;
    platform::check(createHelper(state_).As(&helper));
    const bool initialised = session.init(hostTitle, file, helper.Get());
    printLine(std::wstring(L"Init: ") + (initialised ? L"True" : L"False"));
    if (!initialised) {
        printError(who(plugin) + L" declined Init");
        return false;
    }

    try {
        plugin.name = session.pluginName();
        printLine(L"PluginName: " + plugin.name);
    } catch (const PluginFailure& failure) {
        printError(failure.text());
    }

    const ModuleInfo& module = session.readModuleInfo();
    std::wstring numbers;
    for (LONG number : module.messageNumbers) numbers += L" " + std::to_wstring(number);
    printLine(L"ModuleInfo: " + module.name + L" by " + module.author + L", window " + module.windowName +
              L", messages" + (numbers.empty() ? L" none" : numbers));
    return true;
}

void Host::showPlugins() {
    HWND previous = nullptr;
    for (size_t i = 0; i < plugins_.size(); ++i) {
        if (const auto answer = options_.startAddressOf(i)) configure(plugins_[i], answer);
        showPlugin(plugins_[i], previous);
    }
    if (plugins_.front().window) window_->placeBelow(plugins_.front().window);
    window_->show();
    for (HostedPlugin& plugin : plugins_) {
        if (plugin.window) operate(plugin);
    }
}

// Each window beside the one shown before it, where the screen allows, so
// that none hides another.
void Host::showPlugin(HostedPlugin& plugin, HWND& previous) {
    if (!plugin.session->hasWindow()) {
        printError(who(plugin) + L" handed over no window");
        return;
    }
    try {
        plugin.window = plugin.session->showWindow();
    } catch (const PluginFailure& failure) {
        printError(failure.text());
        return;
    }
    if (plugin.window && previous) placeBeside(plugin.window, previous);
    if (plugin.window) previous = plugin.window;
}

// What the options say a user does in the plug-in's window.
void Host::operate(HostedPlugin& plugin) {
    const HWND pluginWindow = plugin.window;

    if (options_.receive) {
        if (pressButton(pluginWindow, L"Receive"))
            printLine(L"receive mode: Receive pressed");
        else
            printError(who(plugin) + L"'s window has no Receive button");
    }
    if (options_.demo) {
        clickDiagonal(pluginWindow);
        if (pressButton(pluginWindow, L"Start"))
            printLine(L"demo: diagonal pattern clicked, Start pressed");
        else
            printError(who(plugin) + L"'s window has no Start button");
    }
}

std::wstring Host::who(const HostedPlugin& plugin) const {
    return options_.plugins().size() == 1 ? std::wstring(L"the plug-in") : plugin.name;
}

void Host::openSacnOutput() {
    if (!winsock_) winsock_.emplace();
    identity_.emplace();
    const int universe = *options_.sacnOut;
    sacnOutput_ = std::make_unique<SacnOutput>(identity_->cid(), universe, options_.sacnPriority, options_.sacnTo);
    printLine(L"sACN out: " + groupText(universe) + L" to " + sacnOutput_->destination().text() + L", priority " +
              std::to_wstring(options_.sacnPriority) + L", CID " + sacn::cidText(identity_->cid()) + L" (source " +
              std::to_wstring(identity_->number()) + L" on this computer)");
}

void Host::openSacnInput() {
    if (!winsock_) winsock_.emplace();
    const UINT message = window_->addMessage([this](WPARAM, LPARAM lParam) {
        if (WSAGETSELECTERROR(lParam) != 0 || !sacnInput_) return;
        sacnInput_->receive([this](int channel, int level) { levelReceived(channel, level, sacnDelivered_); });
    });
    const int universe = *options_.sacnIn;
    sacnInput_ = std::make_unique<SacnInput>(universe, window_->hwnd(), message);
    if (identity_) sacnInput_->receiver().ignoreSource(identity_->cid());
    sacnInput_->receiver().onSource = [](const sacn::SourceEvent& event) {
        const std::wstring who = L"source \"" + event.name + L"\" (CID " + sacn::cidText(event.cid) + L")";
        switch (event.change) {
        case sacn::SourceChange::appeared:
            printLine(L"sACN in: " + who + L" at priority " + std::to_wstring(event.priority) + L", " +
                      std::to_wstring(event.slots) + L" slots");
            break;
        case sacn::SourceChange::terminated: printLine(L"sACN in: " + who + L" ended its stream"); break;
        case sacn::SourceChange::silent: printLine(L"sACN in: " + who + L" silent for 2.5 s, let go"); break;
        }
    };
    printLine(L"sACN in: listening on " + sacnInput_->endpoint().text() + L", " + groupText(universe));
    if (!sacnInput_->joinFailure().empty())
        printError(L"sACN in: only unicast arrives: " + sacnInput_->joinFailure() +
                   L" (a route must lead to 239.255.0.0/16)");
    window_->every(sacnTickMilliseconds, [this] {
        if (sacnInput_) sacnInput_->tick([this](int channel, int level) { levelReceived(channel, level, sacnDelivered_); });
    });
}

void Host::openInput() {
    if (options_.artnetIn) openArtNetInput();
    if (options_.sacnIn) openSacnInput();
    if (!input_ && !sacnInput_) return;
    for (const HostedPlugin& plugin : plugins_) {
        if (plugin.session->wants(channelMessage)) continue;
        const std::wstring text = L"ignored: " + who(plugin) +
                                  L" asked for no message 15, so network input is not passed on" +
                                  (plugins_.size() == 1 ? L"" : L" to it");
        window_->note(text);
        printLine(text);
    }
    refresh();
}

void Host::openArtNetInput() {
    if (!winsock_) winsock_.emplace();
    const UINT message = window_->addMessage([this](WPARAM, LPARAM lParam) {
        if (WSAGETSELECTERROR(lParam) != 0 || !input_) return;
        input_->receive([this](int channel, int level) { levelReceived(channel, level, delivered_); });
    });
    input_ = std::make_unique<ArtNetInput>(*options_.artnetIn, options_.universe, window_->hwnd(), message);
    if (output_) input_->ignoreSource(output_->local());
    input_->describeWith([this] { return describeNode(); });
    input_->onFirstPoll = [](const Ipv4Endpoint& poller) {
        printLine(L"Art-Net in: answering polls from " + ipv4Text(poller.address));
    };
    const std::wstring where = input_->endpoint().text() + L", " + universeText(options_.universe);
    printLine(L"Art-Net in: listening on " + where);
}

// Until the deadline or until the host window is closed.
void Host::pumpUntilDone() {
    std::optional<Clock::time_point> deadline;
    if (options_.seconds > 0) {
        deadline = Clock::now() + std::chrono::seconds(options_.seconds);
        printLine(L"running for " + std::to_wstring(options_.seconds) + L" seconds");
        armWatchdog(std::chrono::seconds(options_.seconds) + std::chrono::seconds(3));
    } else {
        printLine(L"running until the host window is closed");
    }
    while (!quit_) {
        DWORD wait = INFINITE;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) break;
            wait = static_cast<DWORD>(left);
        }
        MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        while (!quit_ && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit_ = true;
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

bool Host::finish() {
    bool saved = true;
    if (!options_.screenshot.empty()) {
        try {
            HWND pluginWindow = plugins_.front().session->windowHandle();
            if (pluginWindow == nullptr) throw platform::Error(E_HANDLE, L"the plug-in's window is not open");
            writePng(options_.screenshot, captureClient(pluginWindow));
            printLine(L"screenshot: " + options_.screenshot);
        } catch (const platform::Error& error) {
            printError(L"screenshot failed: " + describe(error));
            saved = false;
        }
    }
    if (output_) printLine(L"Art-Net out: " + std::to_wstring(output_->sent()) + L" packets sent");
    if (input_) {
        printLine(L"Art-Net in: " + std::to_wstring(input_->frames()) + L" frames, " + std::to_wstring(delivered_) +
                  L" messages delivered, " + std::to_wstring(input_->pollsAnswered()) + L" polls answered, " +
                  std::to_wstring(input_->ignoredPackets()) + L" other packets left alone");
        printLine(L"dropped " + input_->droppedText());
    }
    if (sacnOutput_) {
        sacnOutput_->terminate();
        printLine(L"sACN out: " + counted(sacnOutput_->sent(), L"data packet", L"data packets") + L", " +
                  counted(sacnOutput_->discoveries(), L"universe discovery packet", L"universe discovery packets") +
                  L" sent");
    }
    if (sacnInput_) {
        const sacn::Receiver& receiver = sacnInput_->receiver();
        printLine(L"sACN in: " + counted(receiver.taken(), L"packet", L"packets") + L", " +
                  counted(sacnDelivered_, L"message", L"messages") + L" delivered, " +
                  counted(receiver.sourcesSeen(), L"source", L"sources") + L", " +
                  receiver.others().text(L"other packet left alone", L"other packets left alone"));
        printLine(L"dropped " + receiver.invalid().text(L"invalid sACN packet", L"invalid sACN packets"));
        printLine(L"dropped " + receiver.rules().text(L"sACN packet by the rules", L"sACN packets by the rules"));
    }
    return saved;
}

// The host's objects go first, so that nothing reaches the plug-in any
// more; then the plug-in's in the order a host lets go of them.
void Host::shutDown() noexcept {
    input_.reset();
    sacnInput_.reset();
    // Receivers let go of us at once, also after a failure.
    if (sacnOutput_) sacnOutput_->terminate();
    state_->onChannel = nullptr;
    if (window_) window_->onClosed = nullptr;
    for (auto plugin = plugins_.rbegin(); plugin != plugins_.rend(); ++plugin) {
        if (plugin->session) plugin->session->close();
        plugin->session.reset();
    }
    output_.reset();
    sacnOutput_.reset();
    identity_.reset();
    window_.reset();
    winsock_.reset();
    descriptors_.reset();
    CoFreeUnusedLibrariesEx(0, 0);
}

void Host::channelSet(const ChannelEvent& event) {
    try {
        if (event.ignored) {
            const std::wstring text = L"ignored: channel " + std::to_wstring(event.channel) + L" is outside 1..512";
            if (window_->note(text)) printLine(text);
            return;
        }
        // Every channel the plug-in drives is shown, even one that stays 0.
        window_->setLevel(event.channel, event.level);
        const LONG level = std::clamp<LONG>(event.level, 0, 255);
        if (level != event.level) {
            const std::wstring text = L"clamped: levels outside 0..255 on channel " + std::to_wstring(event.channel);
            if (window_->note(text)) printLine(text);
        }
        if (event.changed)
            printLine(L"DMX " + std::to_wstring(event.channel) + L" = " + std::to_wstring(event.level));
        // One packet for all the channels a step sets: the flush comes
        // after the plug-in's tick has returned.
        bool changed = output_ && output_->set(event.channel, static_cast<std::uint8_t>(level));
        if (sacnOutput_ && sacnOutput_->set(event.channel, static_cast<std::uint8_t>(level))) changed = true;
        if (changed && !flushPending_) {
            flushPending_ = true;
            PostMessageW(window_->hwnd(), flushMessage_, 0, 0);
        }
    } catch (...) {
        // The plug-in's SetChannel must not fail for the host's display.
    }
}

artnet::NodeDescription Host::describeNode() const {
    artnet::NodeDescription node;
    node.shortName = "Brisolt host";
    node.longName = "Brisolt stand-in host - " + ascii(plugins_.empty() ? std::wstring() : plugins_.front().name);
    node.sends = output_ != nullptr;
    node.sending = output_ && output_->sent() > 0;
    node.report = std::to_string(input_ ? input_->frames() : 0) + " frames in, " +
                  std::to_string(output_ ? output_->sent() : 0) + " packets out";
    return node;
}

// To every plug-in that asked for message 15; the line once, when one took it.
void Host::levelReceived(int channel, int level, int& delivered) {
    bool taken = false;
    for (HostedPlugin& plugin : plugins_) {
        if (!plugin.session->wants(channelMessage)) continue;
        try {
            plugin.session->messageHandle(channelMessage, channel, level);
            ++delivered;
            taken = true;
        } catch (const PluginFailure& failure) {
            // Once: a frame of 512 channels would repeat it 512 times a packet.
            if (plugin.deliveryFailures++ == 0) printError(failure.text());
        }
    }
    if (taken) printLine(L"message 15: channel " + std::to_wstring(channel) + L" = " + std::to_wstring(level));
}

// The host window's Configure button: each plug-in's prompt in turn.
void Host::configureAll() {
    for (HostedPlugin& plugin : plugins_) configure(plugin, std::nullopt);
}

void Host::configure(HostedPlugin& plugin, const std::optional<long>& answer) {
    if (configuring_ != 0) return;
    ++configuring_;
    try {
        std::optional<PromptAnswerer> answerer;
        if (answer) answerer.emplace(*window_, std::to_wstring(*answer));
        const bool result = plugin.session->configure();
        std::wstring line = std::wstring(L"Configure: ") + (result ? L"True" : L"False");
        if (answer && answerer->answered() > 0) line += L", start address " + std::to_wstring(*answer) + L" answered";
        printLine(line);
    } catch (const PluginFailure& failure) {
        printError(failure.text());
    }
    --configuring_;
}

void Host::refresh() {
    if (output_) output_->send();
    std::wstring input;
    if (input_)
        input = L"Art-Net on " + input_->endpoint().text() + L", universe " + std::to_wstring(options_.universe) +
                L": " + std::to_wstring(input_->frames()) + L" frames, " + std::to_wstring(input_->dropped()) +
                L" dropped, " + std::to_wstring(input_->pollsAnswered()) + L" polls answered";
    if (sacnInput_) {
        const sacn::Receiver& receiver = sacnInput_->receiver();
        if (!input.empty()) input += L"; ";
        input += L"sACN universe " + std::to_wstring(*options_.sacnIn) + L": " + std::to_wstring(receiver.taken()) +
                 L" packets, " + std::to_wstring(receiver.invalid().total() + receiver.rules().total()) +
                 L" dropped, " + counted(receiver.sourcesSeen(), L"source", L"sources");
    }
    if (!input.empty()) window_->setLine(HostWindow::Line::input, L"Input: " + input);
}

}  // namespace

int runHost(const HostOptions& options) { return Host(options).run(); }

int unregisterHost() {
    const std::wstring path = executableFolder() + L"KavrelTypeLib.tlb";
    try {
        const Unregistered done = unregisterHostTypeLibrary(path);
        switch (done.outcome) {
        case Unregistered::removed:
            printLine(L"unregistered " + done.library + L" (" + path + L") and its interfaces");
            break;
        case Unregistered::notRegistered:
            printLine(done.library + L" is not registered: nothing to remove");
            break;
        case Unregistered::registeredElsewhere:
            printLine(done.library + L" is registered from " + done.otherFile + L", not from this folder: left alone");
            break;
        }
        return 0;
    } catch (const platform::Error& error) {
        printError(PluginFailure{L"unregistering " + path, error}.text());
        return 1;
    }
}

}  // namespace host
