#pragma once
// One sACN universe as a receiver takes it, from any number of sources:
// every packet checked, each source's stream kept in order, and the
// sources merged into the levels the plug-in is given. No sockets and no
// clock of its own: the caller hands in each datagram with the time it
// arrived (milliseconds of any steady clock), so that tests set the time.
//
// The rules: preview data, a priority above 200 and a sequence number
// that is not newer than the source's last (a difference of -19..0) are
// dropped; a packet with the Stream_Terminated option ends its source and
// its data is ignored; a source silent for 2.5 s is gone. The sources of
// the highest priority win; among them the highest level of each channel
// (a source that sent fewer slots has no say beyond them). When no source
// is left, or none says anything of a channel, its last level holds.

#include "SacnPacket.h"
#include "Tally.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host::sacn {

// Dropped by the rules: valid packets whose data must not be taken.
enum class Rule { none, olderSequence, priorityAbove200, preview, terminated, tooManySources, count };
const wchar_t* ruleName(Rule rule);

// Valid packets that carry nothing for this universe's levels.
enum class Other { none, synchronization, discovery, otherUniverse, otherStartCode, ownOutput, count };
const wchar_t* otherName(Other other);

inline constexpr std::uint64_t sourceTimeoutMilliseconds = 2500;
inline constexpr std::size_t mostSources = 32;

// A source came or went, for the log.
enum class SourceChange { appeared, terminated, silent };
struct SourceEvent {
    SourceChange change;
    std::wstring name;
    Cid cid;
    int priority;
    std::size_t slots;
};

// Whether a source's sequence number `next` after `last` is one to drop.
bool olderSequence(std::uint8_t last, std::uint8_t next);

class Receiver {
public:
    using Changed = std::function<void(int channel, int level)>;

    explicit Receiver(int universe) : universe_(universe) { delivered_.fill(-1); }

    // Packets with this CID (the host's own output) are left alone.
    void ignoreSource(const Cid& own) { own_ = own; }

    std::function<void(const SourceEvent&)> onSource;

    // One datagram that arrived at `now`. Each level of the merged
    // universe that differs from the one last given (any level, for a
    // channel never given) goes to `changed`, channel 1..512.
    void take(const std::uint8_t* datagram, std::size_t size, std::uint64_t now, const Changed& changed);
    // Forgets the sources silent for 2.5 s at `now`.
    void expire(std::uint64_t now, const Changed& changed);

    int taken() const noexcept { return taken_; }
    int sourcesSeen() const noexcept { return sourcesSeen_; }
    const Tally<Invalid>& invalid() const noexcept { return invalid_; }
    const Tally<Rule>& rules() const noexcept { return rules_; }
    const Tally<Other>& others() const noexcept { return others_; }

private:
    struct Source {
        Cid cid;
        std::wstring name;
        int priority;
        std::uint8_t sequence;
        std::array<std::uint8_t, universeSize> levels;
        std::size_t count;
        std::uint64_t heard;
    };

    void merge(const Changed& changed);
    void tell(const Source& source, SourceChange change) const;

    int universe_;
    std::optional<Cid> own_;
    std::vector<Source> sources_;
    std::array<int, universeSize + 1> delivered_;
    Tally<Invalid> invalid_{&invalidName};
    Tally<Rule> rules_{&ruleName};
    Tally<Other> others_{&otherName};
    int taken_ = 0;
    int sourcesSeen_ = 0;
};

}  // namespace host::sacn
