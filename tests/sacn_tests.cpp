// The stand-in host's sACN: the packets its sender sends, byte by byte;
// what its receiver takes, drops and merges; when the sender sends what;
// and its CID. The receiver and the sender keep no clock of their own:
// each case says the time, so that 2.5 s, 1 s and 10 s pass at once.
// Packets sent to the receiver are written here from the layout, not
// made by the host's code. Last, the input on its socket, read from its
// window's messages, as the host runs it, and the output on its socket.

#include "SacnIdentity.h"
#include "SacnInput.h"
#include "SacnOutput.h"
#include "SacnPacket.h"
#include "SacnReceiver.h"
#include "SacnSender.h"
#include "owners.h"
#include "sacn_packets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testing_support::sacn;

// ------------------------------------------------------ the receiver

// What reached the plug-in: "channel=level", in order.
struct Delivered {
    std::vector<std::string> changes;
    host::sacn::Receiver::Changed sink() {
        return [this](int channel, int level) {
            changes.push_back(std::to_string(channel) + "=" + std::to_string(level));
        };
    }
    std::vector<std::string> take() { return std::exchange(changes, {}); }
};

struct Receiving {
    host::sacn::Receiver receiver{7};
    Delivered delivered;
    std::vector<std::string> sources;

    Receiving() {
        receiver.onSource = [this](const host::sacn::SourceEvent& event) {
            const char* what = event.change == host::sacn::SourceChange::appeared     ? "appeared"
                               : event.change == host::sacn::SourceChange::terminated ? "terminated"
                                                                                      : "silent";
            sources.push_back(std::string(what) + " " + std::to_string(event.cid[0]) + " at " +
                              std::to_string(event.priority) + " with " + std::to_string(event.slots));
        };
    }
    std::vector<std::string> send(const Bytes& packet, std::uint64_t now = 0) {
        receiver.take(packet.data(), packet.size(), now, delivered.sink());
        return delivered.take();
    }
    std::vector<std::string> expire(std::uint64_t now) {
        receiver.expire(now, delivered.sink());
        return delivered.take();
    }
};

using Changes = std::vector<std::string>;

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

struct InvalidCase {
    const char* name;
    Bytes datagram;
};

TEST(SacnReceiver, CountsEachMalformedPacketByReasonAndPassesNothingOn) {
    // 128 bytes: each layer's length is below 256, its first byte 0x70.
    const Bytes good = dataPacket({.levels = {77, 77}});
    ASSERT_EQ(128u, good.size());
    const InvalidCase cases[] = {
        {"short", Bytes(good.begin(), good.begin() + 43)},
        {"cut short", Bytes(good.begin(), good.begin() + 127)},
        {"short data", cut(dataPacket({}), 125)},
        {"preamble", patched(good, 0, {0x00, 0x11})},
        {"post-amble", patched(good, 2, {0x00, 0x01})},
        {"id", patched(good, 4, {'A', 'S', 'C', '-', 'E', '1', '.', '1', '8'})},
        {"root flags", patched(good, 16, {0x60})},
        {"root length", patched(good, 17, {static_cast<std::uint8_t>(good[17] + 1)})},
        {"root vector", patched(good, 18, {0, 0, 0, 5})},
        {"framing flags", patched(good, 38, {0xF0})},
        {"framing length", patched(good, 39, {static_cast<std::uint8_t>(good[39] - 1)})},
        {"framing vector", patched(good, 40, {0, 0, 0, 3})},
        {"DMP flags", patched(good, 115, {0x30})},
        {"DMP length", patched(good, 116, {static_cast<std::uint8_t>(good[116] + 2)})},
        {"DMP vector", patched(good, 117, {0x01})},
        {"address type", patched(good, 118, {0xA0})},
        {"first address", patched(good, 119, {0x00, 0x01})},
        {"increment", patched(good, 121, {0x00, 0x02})},
        {"count", patched(good, 123, {0x00, 0x02})},
        {"universe 0", patched(good, 113, {0x00, 0x00})},
        {"universe 64000", patched(good, 113, {0xFA, 0x00})},
        {"513 slots", dataPacket({.levels = Bytes(513, 77)})},
        {"oversized", Bytes(1145, 0)},
        {"extended framing vector", extendedPacket(3, 49)},
        {"short synchronization", extendedPacket(1, 48)},
        {"discovery layer vector", patched(extendedPacket(2, 122), 114, {0, 0, 0, 2})},
    };
    Receiving receiving;
    for (const auto& c : cases) EXPECT_EQ(Changes{}, receiving.send(c.datagram)) << c.name;
    EXPECT_EQ("26 invalid sACN packets (3 short, 2 wrong preamble, 1 wrong id, 3 bad flags, 4 bad length, 5 wrong "
              "vector, 1 wrong address type, 1 wrong first address, 1 wrong increment, 1 bad count, 2 bad universe, 2 "
              "oversized)",
              narrow(receiving.receiver.invalid().text(L"invalid sACN packet", L"invalid sACN packets")));
    EXPECT_EQ(0, receiving.receiver.rules().total());
    EXPECT_EQ(0, receiving.receiver.others().total());
    EXPECT_EQ(std::vector<std::string>{}, receiving.sources);

    // The same packet unharmed is taken: every case differs from it in its one field.
    EXPECT_EQ((Changes{"1=77", "2=77"}), receiving.send(good));
}

TEST(SacnReceiver, LeavesAlonePacketsThatCarryNothingForItsLevels) {
    Receiving receiving;
    receiving.receiver.ignoreSource(host::sacn::Cid{0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A,
                                                    0x4B, 0x4C, 0x4D, 0x4E, 0x4F});
    for (const Bytes& packet : {extendedPacket(1, 49), extendedPacket(2, 122), dataPacket({.universe = 8, .levels = {1}}),
                                dataPacket({.levels = {1}, .startCode = 0xDD}), dataPacket({.source = 0x40, .levels = {1}})})
        EXPECT_EQ(Changes{}, receiving.send(packet));
    EXPECT_EQ("5 other packets left alone (1 synchronization, 1 universe discovery, 1 other universe, 1 other start "
              "code, 1 own output)",
              narrow(receiving.receiver.others().text(L"other packet left alone", L"other packets left alone")));
    EXPECT_EQ(0, receiving.receiver.invalid().total());
    EXPECT_EQ(0, receiving.receiver.taken());
}

struct SequencePair {
    std::uint8_t last, next;
    bool taken;
};

TEST(SacnReceiver, TakesOnlyANewerSequenceNumberOfASource) {
    const SequencePair pairs[] = {{10, 11, true},  {10, 10, false}, {10, 5, false}, {100, 81, false},
                                  {100, 80, true}, {11, 240, true}, {250, 3, true}, {0, 255, false}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::to_string(pair.last) + " then " + std::to_string(pair.next));
        Receiving receiving;
        EXPECT_EQ(Changes{"1=1"}, receiving.send(dataPacket({.sequence = pair.last, .levels = {1}})));
        EXPECT_EQ(pair.taken ? Changes{"1=2"} : Changes{}, receiving.send(dataPacket({.sequence = pair.next, .levels = {2}})));
        EXPECT_EQ(pair.taken ? 0 : 1, receiving.receiver.rules().of(host::sacn::Rule::olderSequence));
        // Each source counts on its own.
        EXPECT_EQ(Changes{"1=3"}, receiving.send(dataPacket({.source = 0x20, .sequence = pair.next, .levels = {3}})));
    }
}

TEST(SacnReceiver, DropsPreviewDataAndPrioritiesAbove200) {
    Receiving receiving;
    EXPECT_EQ(Changes{}, receiving.send(dataPacket({.options = 0x80, .levels = {9}})));
    EXPECT_EQ(Changes{}, receiving.send(dataPacket({.priority = 201, .sequence = 1, .levels = {9}})));
    EXPECT_EQ(Changes{}, receiving.send(dataPacket({.priority = 255, .sequence = 2, .levels = {9}})));
    EXPECT_EQ(Changes{"1=5"}, receiving.send(dataPacket({.priority = 200, .sequence = 3, .levels = {5}})));
    // Force synchronization asks for nothing of a receiver that does not synchronize.
    EXPECT_EQ(Changes{"1=6"}, receiving.send(dataPacket({.priority = 0, .sequence = 4, .options = 0x20, .levels = {6}})));
    EXPECT_EQ("3 sACN packets by the rules (2 priority above 200, 1 preview)",
              narrow(receiving.receiver.rules().text(L"sACN packet by the rules", L"sACN packets by the rules")));
}

TEST(SacnReceiver, AStreamTerminatedEndsItsSourceAndItsDataIsIgnored) {
    Receiving receiving;
    EXPECT_EQ((Changes{"1=10", "2=20"}), receiving.send(dataPacket({.source = 0x10, .levels = {10, 20}})));
    EXPECT_EQ(Changes{"1=30"}, receiving.send(dataPacket({.source = 0x20, .levels = {30, 5}})));
    // Three packets end the stream; the first lets go of the source, and
    // the other source's levels are all that is left.
    for (std::uint8_t sequence = 1; sequence <= 3; ++sequence)
        EXPECT_EQ(sequence == 1 ? Changes{"2=5"} : Changes{},
                  receiving.send(dataPacket({.source = 0x10, .sequence = sequence, .options = 0x40, .levels = {99, 99}})));
    EXPECT_EQ(3, receiving.receiver.rules().of(host::sacn::Rule::terminated));
    // The last source ends: its levels hold.
    EXPECT_EQ(Changes{}, receiving.send(dataPacket({.source = 0x20, .sequence = 1, .options = 0x40, .levels = {0, 0}})));
    // A source that ended may start again, at any sequence number.
    EXPECT_EQ(Changes{"1=40"}, receiving.send(dataPacket({.source = 0x10, .sequence = 2, .levels = {40, 5}})));
    EXPECT_EQ((std::vector<std::string>{"appeared 16 at 100 with 2", "appeared 32 at 100 with 2",
                                        "terminated 16 at 100 with 2", "terminated 32 at 100 with 2",
                                        "appeared 16 at 100 with 2"}),
              receiving.sources);
}

TEST(SacnReceiver, LetsGoOfASourceSilentFor2Point5SecondsAndHoldsTheLevels) {
    Receiving receiving;
    EXPECT_EQ(Changes{"1=200"}, receiving.send(dataPacket({.source = 0x10, .priority = 150, .levels = {200}}), 1000));
    std::uint8_t sequence = 0;
    for (std::uint64_t now : {1000, 2000, 3000})
        EXPECT_EQ(Changes{}, receiving.send(dataPacket({.source = 0x20, .sequence = sequence++, .levels = {10}}), now));
    EXPECT_EQ(Changes{}, receiving.expire(3499)) << "2.499 s after its last packet";
    // 2.5 s: gone as the next packet arrives, and the source of priority 100 takes over.
    EXPECT_EQ(Changes{"1=10"}, receiving.send(dataPacket({.source = 0x20, .sequence = sequence++, .levels = {10}}), 3500));
    EXPECT_EQ(Changes{}, receiving.expire(5999));
    EXPECT_EQ(Changes{}, receiving.expire(6000)) << "the last source gone: its levels hold";
    EXPECT_EQ((std::vector<std::string>{"appeared 16 at 150 with 1", "appeared 32 at 100 with 1", "silent 16 at 150 with 1",
                                        "silent 32 at 100 with 1"}),
              receiving.sources);
    // A packet that arrives after the silence counts as a new source.
    EXPECT_EQ(Changes{"1=11"}, receiving.send(dataPacket({.source = 0x20, .sequence = 0, .levels = {11}}), 9000));
}

TEST(SacnReceiver, TheHighestPriorityWinsAndEqualPrioritiesMergeHighestTakesPrecedence) {
    Receiving receiving;
    // Priority 150 wins outright, zeros and all.
    EXPECT_EQ((Changes{"1=200", "2=0"}), receiving.send(dataPacket({.source = 0x10, .priority = 150, .levels = {200, 0}})));
    EXPECT_EQ(Changes{}, receiving.send(dataPacket({.source = 0x20, .priority = 100, .levels = {255, 255, 255}})));
    // A second source at 150 merges with the first, channel by channel.
    EXPECT_EQ((Changes{"2=90", "3=7", "4=8"}),
              receiving.send(dataPacket({.source = 0x30, .priority = 150, .levels = {100, 90, 7, 8}})));
    EXPECT_EQ(Changes{"1=100"},
              receiving.send(dataPacket({.source = 0x10, .priority = 150, .sequence = 1, .levels = {0, 0}})));
    // The first drops to 120: it has no say while another is at 150.
    EXPECT_EQ(Changes{},
              receiving.send(dataPacket({.source = 0x10, .priority = 120, .sequence = 2, .levels = {0, 250}})));
    // A short packet: the channels beyond it hold.
    EXPECT_EQ(Changes{"1=1"}, receiving.send(dataPacket({.source = 0x30, .priority = 150, .sequence = 1, .levels = {1}})));
    // The winner ends: the source at 120 takes over, and only the channels
    // whose level differs change; channels 3 and 4, beyond its slots, hold.
    EXPECT_EQ((Changes{"1=0", "2=250"}),
              receiving.send(dataPacket({.source = 0x30, .priority = 150, .sequence = 2, .options = 0x40, .levels = {1}})));
    EXPECT_EQ(3, receiving.receiver.sourcesSeen());
}

TEST(SacnReceiver, MergesAtMost32SourcesAtOnce) {
    Receiving receiving;
    for (int source = 0; source < 33; ++source)
        receiving.send(dataPacket({.source = static_cast<std::uint8_t>(source * 7), .levels = {static_cast<std::uint8_t>(source)}}));
    EXPECT_EQ(32, receiving.receiver.sourcesSeen());
    EXPECT_EQ("1 sACN packet by the rules (1 too many sources)",
              narrow(receiving.receiver.rules().text(L"sACN packet by the rules", L"sACN packets by the rules")));
    EXPECT_EQ(Changes{}, receiving.expire(2499));
}

// ------------------------------------------------------- the sender

struct Capture {
    std::vector<Bytes> data, discovery;
    host::sacn::Sender::Send sink() {
        return [this](host::sacn::Sent what, const Bytes& packet) {
            (what == host::sacn::Sent::data ? data : discovery).push_back(packet);
        };
    }
};

host::sacn::Cid testCid() {
    return {0xEA, 0x57, 0x2F, 0x4B, 0x8E, 0xAE, 0x51, 0x5B, 0xA6, 0x90, 0xD7, 0x35, 0x97, 0xA3, 0x15, 0x84};
}

struct Field {
    const char* name;
    std::size_t at;
    Bytes bytes;
};

void expectFields(const Bytes& packet, std::size_t size, const std::vector<Field>& fields) {
    ASSERT_EQ(size, packet.size());
    for (const auto& field : fields)
        EXPECT_EQ(field.bytes, Bytes(packet.begin() + static_cast<std::ptrdiff_t>(field.at),
                                     packet.begin() + static_cast<std::ptrdiff_t>(field.at + field.bytes.size())))
            << field.name << " at " << field.at;
}

Bytes nameField(const std::string& name) {
    Bytes field(64, 0);
    std::copy(name.begin(), name.end(), field.begin());
    return field;
}

TEST(SacnSender, ADataPacketHasEveryFieldAtItsOffset) {
    host::sacn::Sender sender(testCid(), "Brisolt stand-in host", 300, 150);
    sender.set(1, 255);
    sender.set(2, 60);
    sender.set(512, 9);
    Capture capture;
    sender.tick(0, capture.sink());
    ASSERT_EQ(1u, capture.data.size());
    const Bytes cid = {0xEA, 0x57, 0x2F, 0x4B, 0x8E, 0xAE, 0x51, 0x5B, 0xA6, 0x90, 0xD7, 0x35, 0x97, 0xA3, 0x15, 0x84};
    expectFields(capture.data[0], 638,
                 {{"preamble size", 0, {0x00, 0x10}},
                  {"post-amble size", 2, {0x00, 0x00}},
                  {"ACN packet identifier", 4, {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0}},
                  {"root flags and length: 622", 16, {0x72, 0x6E}},
                  {"root vector: data", 18, {0x00, 0x00, 0x00, 0x04}},
                  {"CID", 22, cid},
                  {"framing flags and length: 600", 38, {0x72, 0x58}},
                  {"framing vector: data", 40, {0x00, 0x00, 0x00, 0x02}},
                  {"source name, NUL-padded", 44, nameField("Brisolt stand-in host")},
                  {"priority", 108, {150}},
                  {"synchronization address: none", 109, {0x00, 0x00}},
                  {"sequence number", 111, {0}},
                  {"options", 112, {0x00}},
                  {"universe", 113, {0x01, 0x2C}},
                  {"DMP flags and length: 523", 115, {0x72, 0x0B}},
                  {"DMP vector: set property", 117, {0x02}},
                  {"address and data type", 118, {0xA1}},
                  {"first property address", 119, {0x00, 0x00}},
                  {"address increment", 121, {0x00, 0x01}},
                  {"property value count: 513", 123, {0x02, 0x01}},
                  {"start code", 125, {0x00}},
                  {"channels 1..3", 126, {255, 60, 0}},
                  {"channel 512", 637, {9}}});

    // A longer name is cut: the field always ends in NUL.
    const std::string longName(70, 'x');
    host::sacn::Sender named(testCid(), longName, 1, 100);
    named.tick(0, capture.sink());
    Bytes field = nameField(std::string(63, 'x'));
    expectFields(capture.data.back(), 638, {{"source name, cut to 63 bytes", 44, field}});
}

TEST(SacnSender, ListsItsUniverseInAUniverseDiscoveryPacket) {
    host::sacn::Sender sender(testCid(), "Brisolt stand-in host", 300, 100);
    Capture capture;
    sender.tick(0, capture.sink());
    ASSERT_EQ(1u, capture.discovery.size());
    expectFields(capture.discovery[0], 122,
                 {{"preamble size", 0, {0x00, 0x10}},
                  {"ACN packet identifier", 4, {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0}},
                  {"root flags and length: 106", 16, {0x70, 0x6A}},
                  {"root vector: extended", 18, {0x00, 0x00, 0x00, 0x08}},
                  {"CID", 22, {0xEA, 0x57, 0x2F, 0x4B}},
                  {"framing flags and length: 84", 38, {0x70, 0x54}},
                  {"framing vector: universe discovery", 40, {0x00, 0x00, 0x00, 0x02}},
                  {"source name", 44, nameField("Brisolt stand-in host")},
                  {"reserved", 108, {0, 0, 0, 0}},
                  {"discovery flags and length: 10", 112, {0x70, 0x0A}},
                  {"discovery vector: universe list", 114, {0x00, 0x00, 0x00, 0x01}},
                  {"page", 118, {0}},
                  {"last page", 119, {0}},
                  {"universe 300", 120, {0x01, 0x2C}}});
    // Several universes go in order.
    expectFields(host::sacn::encodeDiscovery(testCid(), "x", 0, 0, {300, 1, 63999}), 126,
                 {{"discovery flags and length: 14", 112, {0x70, 0x0E}}, {"universes", 120, {0x00, 0x01, 0x01, 0x2C, 0xF9, 0xFF}}});
}

// What each tick sent, "data 0 level 1" (sequence number, channel 1) or
// "discovery", and when the sender said the next was due.
struct Step {
    const char* what;  // tick; change (channel 1 one up, then tick); same (channel 1 set as it is, then tick)
    std::uint64_t now;
    std::vector<std::string> sent;
    std::uint64_t due;
};

TEST(SacnSender, SendsEachStateThreeTimes25MsApartThenEvery850MsAndListsEvery10Seconds) {
    const Step steps[] = {
        // The levels at the start are a state like any other.
        {"tick", 5000, {"data 0 level 0", "discovery"}, 5025},
        {"tick", 5024, {}, 5025},
        {"tick", 5025, {"data 1 level 0"}, 5050},
        {"tick", 5050, {"data 2 level 0"}, 5900},
        {"tick", 5899, {}, 5900},
        {"tick", 5900, {"data 3 level 0"}, 6750},
        {"tick", 6750, {"data 4 level 0"}, 7600},
        // A change goes out at once, and twice more.
        {"change", 7000, {"data 5 level 1"}, 7025},
        {"tick", 7025, {"data 6 level 1"}, 7050},
        {"tick", 7050, {"data 7 level 1"}, 7900},
        {"same", 7100, {}, 7900},
        // A late tick: the next is counted from the packet as it went out.
        {"tick", 8049, {"data 8 level 1"}, 8899},
        // Changes faster than 25 ms wait, and the last of them goes out three times.
        {"change", 8900, {"data 9 level 2"}, 8925},
        {"change", 8910, {}, 8925},
        {"change", 8920, {}, 8925},
        {"tick", 8925, {"data 10 level 4"}, 8950},
        {"change", 8930, {}, 8950},
        {"tick", 8950, {"data 11 level 5"}, 8975},
        {"tick", 8975, {"data 12 level 5"}, 9000},
        {"tick", 9000, {"data 13 level 5"}, 9850},
        // The universe listed again 10 s after the last time.
        {"tick", 14999, {"data 14 level 5"}, 15000},
        {"tick", 15000, {"discovery"}, 15849},
    };
    host::sacn::Sender sender(testCid(), "Brisolt stand-in host", 1, 100);
    std::uint8_t level = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.what) + " at " + std::to_string(step.now));
        std::vector<std::string> sent;
        const auto sink = [&](host::sacn::Sent what, const Bytes& packet) {
            sent.push_back(what == host::sacn::Sent::discovery
                               ? "discovery"
                               : "data " + std::to_string(packet[111]) + " level " + std::to_string(packet[126]));
        };
        const std::string what = step.what;
        if (what == "change") {
            EXPECT_TRUE(sender.set(1, ++level));
        } else if (what == "same") {
            EXPECT_FALSE(sender.set(1, level)) << "the same level again is no change";
        }
        sender.tick(step.now, sink);
        EXPECT_EQ(step.sent, sent);
        EXPECT_EQ(step.due, sender.due());
    }
}

// The sender as a thread drives it: woken by each change, else at the
// time it said, up to 150 ms late. On the wire no two data packets come
// less than 25 ms apart; a gap longer than the copies' only follows three
// packets of the same levels; such a keep-alive gap is 800..1000 ms; and
// no gap is longer than 1000 ms, from the first packet on.
TEST(SacnSender, KeepsAliveWithin800To1000MsWhenItsTicksComeUpTo150MsLate) {
    std::vector<std::uint64_t> changes;
    for (std::uint64_t t = 1200; t <= 20200; t += 1000) changes.push_back(t);  // a step a second
    for (std::uint64_t t = 21000; t <= 21090; t += 10) changes.push_back(t);   // faster than the copies
    for (std::uint64_t t = 27000; t <= 27600; t += 30) changes.push_back(t);   // a fade at 33 a second
    changes.push_back(27640);                                                  // between two copies
    const std::uint64_t lateness[] = {0, 150, 1, 149, 40, 0, 0, 150, 99, 3};
    const std::uint64_t end = 40000;

    host::sacn::Sender sender(testCid(), "Brisolt stand-in host", 1, 100);
    struct Packet {
        std::uint64_t at;
        std::uint8_t level;
    };
    std::vector<Packet> wire;
    std::uint64_t now = 0;
    const auto sink = [&](host::sacn::Sent what, const Bytes& packet) {
        if (what == host::sacn::Sent::data) wire.push_back({now, packet[126]});
    };
    std::size_t nextChange = 0, late = 0;
    std::uint8_t level = 0;
    sender.tick(now, sink);
    while (now < end) {
        const std::uint64_t wake = sender.due() + lateness[late++ % std::size(lateness)];
        if (nextChange < changes.size() && changes[nextChange] < wake) {
            now = changes[nextChange++];
            sender.set(1, ++level);
        } else {
            now = wake;
        }
        sender.tick(now, sink);
    }

    ASSERT_GE(wire.size(), 100u);
    int keptAlive = 0;
    for (std::size_t i = 1; i < wire.size(); ++i) {
        SCOPED_TRACE("packet " + std::to_string(i) + " at " + std::to_string(wire[i].at));
        const std::uint64_t gap = wire[i].at - wire[i - 1].at;
        EXPECT_GE(gap, 25u);
        EXPECT_LE(gap, 1000u);
        if (gap > 200) {
            ASSERT_GE(i, 3u);
            EXPECT_EQ(wire[i - 1].level, wire[i - 3].level) << "three of the same levels before the gap";
            EXPECT_EQ(wire[i - 1].level, wire[i - 2].level);
        }
        if (wire[i].level == wire[i - 1].level && i >= 3 && wire[i - 1].level == wire[i - 3].level &&
            wire[i - 2].level == wire[i - 3].level) {
            EXPECT_GE(gap, 800u) << "a keep-alive";
            ++keptAlive;
        }
    }
    EXPECT_GE(keptAlive, 20) << "every step a keep-alive, and the quiet seconds";
    // Every state that was not overtaken within 25 ms went out at least
    // three times (in a row: each change counts up).
    for (std::uint8_t state : {std::uint8_t{1}, std::uint8_t{20}, std::uint8_t{30}, level})
        EXPECT_LE(3, std::count_if(wire.begin(), wire.end(), [&](const Packet& p) { return p.level == state; }))
            << "level " << int(state);
}

TEST(SacnSender, CountsItsSequenceModulo256AndEndsWithThreeTerminatingPacketsAndNothingAfter) {
    host::sacn::Sender sender(testCid(), "Brisolt stand-in host", 1, 100);
    Capture capture;
    for (std::uint64_t i = 0; i < 257; ++i) {
        sender.set(1, static_cast<std::uint8_t>(i % 2 + 1));
        sender.tick(i * 25, capture.sink());
    }
    ASSERT_EQ(257u, capture.data.size());
    EXPECT_EQ(254, capture.data[254][111]);
    EXPECT_EQ(255, capture.data[255][111]);
    EXPECT_EQ(0, capture.data[256][111]) << "after 255 comes 0";
    sender.terminate(capture.sink());
    ASSERT_EQ(260u, capture.data.size());
    for (std::size_t i = 257; i < 260; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<int>(i - 256), capture.data[i][111]) << "the next sequence numbers";
        EXPECT_EQ(0x40, capture.data[i][112]) << "Stream_Terminated";
        EXPECT_EQ(1, capture.data[i][126]) << "the last levels";
        EXPECT_EQ(638u, capture.data[i].size());
    }
    // The copies still owed, the keep-alive and the discovery are not sent any more.
    EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), sender.due());
    sender.set(1, 9);
    sender.tick(60000, capture.sink());
    sender.terminate(capture.sink());
    EXPECT_EQ(260u, capture.data.size());
    EXPECT_EQ(1u, capture.discovery.size());
}

// ------------------------------------------------------------ groups

TEST(SacnPacket, EachUniverseHasItsMulticastGroup) {
    const struct {
        int universe;
        const char* group;  // empty: refused
    } cases[] = {{1, "239.255.0.1"},        {255, "239.255.0.255"}, {256, "239.255.1.0"},
                 {63999, "239.255.249.255"}, {0, ""},                {64000, ""}};
    for (const auto& c : cases) {
        const auto group = host::sacn::groupOf(c.universe);
        std::string text;
        if (group)
            text = std::to_string(*group >> 24) + "." + std::to_string(*group >> 16 & 255) + "." +
                   std::to_string(*group >> 8 & 255) + "." + std::to_string(*group & 255);
        EXPECT_EQ(c.group, text) << "universe " << c.universe;
    }
}

// ------------------------------------------------------------ the CID

TEST(SacnIdentity, TheCidIsTheNameBasedUuidOfTheComputerAndTheHostsNumber) {
    const struct {
        const wchar_t* computer;
        int number;
        const wchar_t* cid;
    } cases[] = {
        {L"deb7dcea-5713-4e19-91bd-f374df6a13fc", 1, L"ea572f4b-8eae-515b-a690-d73597a31584"},
        {L"deb7dcea-5713-4e19-91bd-f374df6a13fc", 2, L"0f6d5f77-4c89-5704-969b-446616bbe8ef"},
        {L"B\u00fchne-1", 1, L"e44a5b81-0cf2-5d84-8969-2ea1d2c693f5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.cid, host::sacn::cidText(host::sacn::nameBasedCid(c.computer, c.number))) << c.number;
}

TEST(SacnIdentity, EachHostRunningAtOnceHasANumberOfItsOwnAndTheFirstFreeIsTakenAgain) {
    const std::wstring computer = host::sacn::computerIdentity();
    EXPECT_EQ(36u, computer.size()) << "the prefix's MachineGuid";
    std::optional<host::sacn::SourceIdentity> first(std::in_place);
    host::sacn::SourceIdentity second;
    EXPECT_EQ(1, first->number());
    EXPECT_EQ(2, second.number());
    EXPECT_EQ(host::sacn::cidText(host::sacn::nameBasedCid(computer, 1)), host::sacn::cidText(first->cid()));
    EXPECT_EQ(host::sacn::cidText(host::sacn::nameBasedCid(computer, 2)), host::sacn::cidText(second.cid()));
    first.reset();
    const host::sacn::SourceIdentity third;
    EXPECT_EQ(1, third.number()) << "the first host's number is free again";
}

// Another user's host (another session on the computer) holds number 1:
// its mutex lets nobody else open it, and we take the next number.
TEST(SacnIdentity, ANumberHeldWhereWeMayNotOpenItIsPassedOver) {
    SECURITY_DESCRIPTOR descriptor;
    ACL nobody;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(InitializeAcl(&nobody, sizeof nobody, ACL_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, &nobody, FALSE));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    const wchar_t name[] = L"Global\\Brisolt stand-in host sACN source 1";
    const platform::unique_handle other(CreateMutexW(&attributes, FALSE, name));
    ASSERT_TRUE(other);
    ASSERT_FALSE(platform::unique_handle(CreateMutexW(nullptr, FALSE, name)));
    ASSERT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError()) << "the system keeps us out of that mutex";

    const host::sacn::SourceIdentity identity;
    EXPECT_EQ(2, identity.number());
    EXPECT_EQ(host::sacn::cidText(host::sacn::nameBasedCid(host::sacn::computerIdentity(), 2)),
              host::sacn::cidText(identity.cid()));
}

// ------------------------------------------------------- the socket

// The window the input's socket messages go to, each read as the host
// reads it; `onMessage` first sees each one.
class InputWindow {
public:
    static constexpr UINT socketMessage = WM_APP + 5;

    InputWindow() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"SacnInputTestWindow";
        RegisterClassW(&windowClass);
        hwnd_ = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, this);
    }
    ~InputWindow() { DestroyWindow(hwnd_); }
    HWND hwnd() const noexcept { return hwnd_; }

    host::SacnInput* input = nullptr;
    host::sacn::Receiver::Changed changed;
    std::function<void()> onMessage;

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<InputWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (message == socketMessage && self && self->input) {
            if (self->onMessage) self->onMessage();
            self->input->receive(self->changed);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    HWND hwnd_ = nullptr;
};

// Dispatches messages until `done` or the time is up; whether it was done.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void pumpFor(std::chrono::milliseconds time) {
    pumpUntil([] { return false; }, time);
}

// A plug-in may pump messages while it takes a level. When that happens
// as a silent source is let go of, the socket's message comes back to an
// input that is busy, and no other comes until the socket is read: the
// datagrams that follow must still be read.
TEST(SacnInput, ReadsOnAfterThePlugInPumpedMessagesWhileTakingALevelAsASourceWasLetGoOf) {
    using namespace std::chrono_literals;
    const host::WinsockSession winsock;
    InputWindow window;
    Delivered delivered;
    window.changed = delivered.sink();
    host::SacnInput input(7, window.hwnd(), InputWindow::socketMessage);
    window.input = &input;
    host::UdpSocket desk(host::Ipv4Endpoint{INADDR_LOOPBACK, 0});
    const host::Ipv4Endpoint to{INADDR_LOOPBACK, 5568};
    const auto send = [&](const Bytes& packet) { desk.sendTo(to, packet.data(), static_cast<int>(packet.size())); };
    const auto taken = [&](int count) { return [&input, count] { return input.receiver().taken() == count; }; };

    // Priority 150 wins over 100; then only the source at 100 keeps sending.
    send(dataPacket({.source = 0x10, .priority = 150, .levels = {200}}));
    send(dataPacket({.source = 0x20, .priority = 100, .levels = {10}}));
    ASSERT_TRUE(pumpUntil(taken(2), 5s));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Changes{"1=200"}, delivered.take());
    pumpFor(1400ms);
    send(dataPacket({.source = 0x20, .priority = 100, .sequence = 1, .levels = {10}}));
    ASSERT_TRUE(pumpUntil(taken(3), 5s));
    pumpFor(std::chrono::duration_cast<std::chrono::milliseconds>(start + 2800ms - std::chrono::steady_clock::now()));
    ASSERT_EQ(Changes{}, delivered.take());

    // The plug-in takes the level of the source at 100 and pumps until the
    // next packet's message has come.
    int nested = 0;
    window.changed = [&](int channel, int level) {
        delivered.sink()(channel, level);
        if (nested > 0) return;
        window.onMessage = [&] { ++nested; };
        send(dataPacket({.source = 0x20, .priority = 100, .sequence = 2, .levels = {33}}));
        pumpUntil([&] { return nested > 0; }, 5s);
        window.onMessage = nullptr;
    };
    input.tick(window.changed);
    ASSERT_EQ(1, nested) << "the socket's message came while the level was taken";
    window.changed = delivered.sink();
    pumpUntil(taken(4), 2s);
    EXPECT_EQ((Changes{"1=10", "1=33"}), delivered.take());

    // And the socket's messages go on.
    send(dataPacket({.source = 0x20, .priority = 100, .sequence = 3, .levels = {44}}));
    pumpUntil(taken(5), 2s);
    EXPECT_EQ(Changes{"1=44"}, delivered.take());
}

// The output's own thread keeps the stream while the thread that feeds it
// is held (as the host's is while a plug-in starts), and no packet carries
// half of what the host set before its flush. Timed on arrival, by a
// thread that does nothing else.
TEST(SacnOutput, KeepsItsStreamWhileItsCallerIsHeldAndSendsOnlyWhatWasFlushed) {
    const host::WinsockSession winsock;
    host::UdpSocket console(host::Ipv4Endpoint{INADDR_LOOPBACK, 0});
    struct Arrival {
        std::chrono::steady_clock::time_point at;
        Bytes packet;
    };
    std::vector<Arrival> arrivals;
    std::thread listening([&] {
        std::uint8_t buffer[1500];
        host::Ipv4Endpoint from;
        for (;;) {
            const int size = console.receiveFrom(buffer, sizeof buffer, from);
            if (size <= 1) return;  // the end, said by the test
            arrivals.push_back({std::chrono::steady_clock::now(), Bytes(buffer, buffer + size)});
        }
    });
    {
        host::SacnOutput output(testCid(), 1, 100, console.local());
        Sleep(2000);
        EXPECT_TRUE(output.set(1, 200));
        EXPECT_FALSE(output.set(1, 200)) << "the same level again is no change";
        Sleep(1000);
        EXPECT_TRUE(output.set(2, 100));
        output.flush();
        Sleep(1200);
        output.terminate();
        const std::uint8_t end = 0;
        host::UdpSocket(host::Ipv4Endpoint{INADDR_LOOPBACK, 0}).sendTo(console.local(), &end, 1);
    }
    listening.join();

    std::vector<Arrival> data;
    for (const auto& arrival : arrivals)
        if (arrival.packet.size() == 638) data.push_back(arrival);
    ASSERT_GE(data.size(), 12u);
    std::string seen;  // "0,0 +25.3", for the message
    int run = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const Bytes& packet = data[i].packet;
        const double gap = i == 0 ? 0 : std::chrono::duration<double, std::milli>(data[i].at - data[i - 1].at).count();
        char entry[48];
        std::snprintf(entry, sizeof entry, " %d,%d%s +%.1f", packet[126], packet[127], packet[112] ? " end" : "", gap);
        seen += entry;
        SCOPED_TRACE("packet " + std::to_string(i));
        EXPECT_EQ(static_cast<int>(i), packet[111]) << "numbered without a gap";
        EXPECT_TRUE((packet[126] == 0 && packet[127] == 0) || (packet[126] == 200 && packet[127] == 100))
            << "the levels at the start, or both levels of the flush";
        if (i + 3 >= data.size()) {
            EXPECT_EQ(0x40, packet[112]) << "the last three end the stream, nothing after them";
            EXPECT_EQ(200, packet[126]);
            continue;
        }
        EXPECT_EQ(0x00, packet[112]);
        EXPECT_LE(gap, 1000.0);
        if (i > 0 && packet[126] != data[i - 1].packet[126]) {
            EXPECT_GE(run, 3) << "the levels at the start went out three times";
            run = 0;
        }
        if (++run > 3) {
            EXPECT_GE(gap, 800.0) << "a keep-alive";
        }
    }
    EXPECT_GE(run, 3) << "the flushed levels went out three times";
    if (HasFailure()) ADD_FAILURE() << "as it arrived:" << seen;
}

}  // namespace
