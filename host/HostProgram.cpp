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

std::wstring groupText(int universe) {
    return L"universe " + std::to_wstring(universe) + L" (" + ipv4Text(sacn::groupOf(universe).value_or(0)) + L")";
}

class Host {
public:
    explicit Host(const HostOptions& options) : options_(options) {}
    int run();

private:
    void setUp();
    bool startPlugin();
    void showPlugin();
    void openInput();
    void pumpUntilDone();
    bool finish();  // false: the screenshot asked for was not saved
    void shutDown() noexcept;

    void channelSet(const ChannelEvent& event);
    void openArtNetInput();
    void openSacnOutput();
    void openSacnInput();
    void levelReceived(int channel, int level, int& delivered);
    void configure(const std::optional<long>& answer);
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
    std::unique_ptr<PluginSession> plugin_;
    std::wstring pluginName_;
    UINT flushMessage_ = 0;
    bool flushPending_ = false;
    int configuring_ = 0;  // Configure calls under way (each runs a modal loop)
    UINT_PTR watchdog_ = 0;
    bool quit_ = false;
    int delivered_ = 0;
    int sacnDelivered_ = 0;
    int deliveryFailures_ = 0;
};

int Host::run() {
    int status = 0;
    try {
        setUp();
        if (startPlugin()) {
            showPlugin();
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
    const std::wstring folder = executableFolder();
    const std::wstring library = folder + L"KavrelTypeLib.tlb", plugin = folder + L"Brisolt.dll";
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
    try {
        registerServerDll(plugin);
    } catch (const platform::Error& error) {
        // Whatever registration is left from before is not this plug-in's.
        throw PluginFailure{L"registering " + plugin, error};
    }

    window_ = std::make_unique<HostWindow>(hostTitle);
    window_->onClosed = [this] {
        quit_ = true;
        PostQuitMessage(0);
    };
    window_->onConfigure = [this] { configure(std::nullopt); };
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

// Creation, Init and ModuleInfo: without them there is nothing to host.
bool Host::startPlugin() {
    plugin_ = std::make_unique<PluginSession>(options_.progId);
    std::wstring file = plugin_->fileName();
    if (file.empty()) file = executableFolder() + L"Brisolt.dll";
    ComPtr<IDispatch> helper;
    platform::check(createHelper(state_).As(&helper));
    const bool initialised = plugin_->init(hostTitle, file, helper.Get());
    printLine(std::wstring(L"Init: ") + (initialised ? L"True" : L"False"));
    if (!initialised) {
        printError(L"the plug-in declined Init");
        return false;
    }

    std::wstring name = options_.progId;
    try {
        name = plugin_->pluginName();
        printLine(L"PluginName: " + name);
    } catch (const PluginFailure& failure) {
        printError(failure.text());
    }
    window_->setLine(HostWindow::Line::plugin, L"Plug-in: " + name);
    pluginName_ = name;

    const ModuleInfo& module = plugin_->readModuleInfo();
    std::wstring numbers;
    for (LONG number : module.messageNumbers) numbers += L" " + std::to_wstring(number);
    printLine(L"ModuleInfo: " + module.name + L" by " + module.author + L", window " + module.windowName +
              L", messages" + (numbers.empty() ? L" none" : numbers));
    return true;
}

void Host::showPlugin() {
    if (options_.startAddress) configure(options_.startAddress);
    HWND pluginWindow = nullptr;
    if (plugin_->hasWindow()) {
        try {
            pluginWindow = plugin_->showWindow();
        } catch (const PluginFailure& failure) {
            printError(failure.text());
        }
    } else {
        printError(L"the plug-in handed over no window");
    }
    if (pluginWindow) window_->placeBelow(pluginWindow);
    window_->show();
    if (!pluginWindow) return;

    if (options_.receive) {
        if (pressButton(pluginWindow, L"Receive"))
            printLine(L"receive mode: Receive pressed");
        else
            printError(L"the plug-in's window has no Receive button");
    }
    if (options_.demo) {
        clickDiagonal(pluginWindow);
        if (pressButton(pluginWindow, L"Start"))
            printLine(L"demo: diagonal pattern clicked, Start pressed");
        else
            printError(L"the plug-in's window has no Start button");
    }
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
    if (!plugin_->wants(channelMessage)) {
        const std::wstring text = L"ignored: the plug-in asked for no message 15, so network input is not passed on";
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
            HWND pluginWindow = plugin_->windowHandle();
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
    if (plugin_) plugin_->close();
    plugin_.reset();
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
    node.longName = "Brisolt stand-in host - " + ascii(pluginName_);
    node.sends = output_ != nullptr;
    node.sending = output_ && output_->sent() > 0;
    node.report = std::to_string(input_ ? input_->frames() : 0) + " frames in, " +
                  std::to_string(output_ ? output_->sent() : 0) + " packets out";
    return node;
}

void Host::levelReceived(int channel, int level, int& delivered) {
    if (!plugin_->wants(channelMessage)) return;
    try {
        plugin_->messageHandle(channelMessage, channel, level);
        ++delivered;
        printLine(L"message 15: channel " + std::to_wstring(channel) + L" = " + std::to_wstring(level));
    } catch (const PluginFailure& failure) {
        // Once: a frame of 512 channels would repeat it 512 times a packet.
        if (deliveryFailures_++ == 0) printError(failure.text());
    }
}

void Host::configure(const std::optional<long>& answer) {
    if (configuring_ != 0) return;
    ++configuring_;
    try {
        std::optional<PromptAnswerer> answerer;
        if (answer) answerer.emplace(*window_, std::to_wstring(*answer));
        const bool result = plugin_->configure();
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
