#include "SacnReceiver.h"

#include <algorithm>

namespace host::sacn {

const wchar_t* ruleName(Rule rule) {
    switch (rule) {
    case Rule::none: return L"taken";
    case Rule::olderSequence: return L"older sequence";
    case Rule::priorityAbove200: return L"priority above 200";
    case Rule::preview: return L"preview";
    case Rule::terminated: return L"terminated";
    case Rule::tooManySources: return L"too many sources";
    case Rule::count: break;
    }
    return L"?";
}

const wchar_t* otherName(Other other) {
    switch (other) {
    case Other::none: return L"data";
    case Other::synchronization: return L"synchronization";
    case Other::discovery: return L"universe discovery";
    case Other::otherUniverse: return L"other universe";
    case Other::otherStartCode: return L"other start code";
    case Other::ownOutput: return L"own output";
    case Other::count: break;
    }
    return L"?";
}

// A packet up to 19 behind the last, or the same, is late or repeated;
// one 20 or more behind means the source started again.
bool olderSequence(std::uint8_t last, std::uint8_t next) {
    const int difference = static_cast<std::int8_t>(static_cast<std::uint8_t>(next - last));
    return difference <= 0 && difference > -20;
}

void Receiver::take(const std::uint8_t* datagram, std::size_t size, std::uint64_t now, const Changed& changed) {
    expire(now, changed);
    Packet packet;
    if (const Invalid reason = decode(datagram, size, packet); reason != Invalid::none) {
        invalid_.add(reason);
        return;
    }
    Other other = Other::none;
    if (packet.kind == Kind::synchronization)
        other = Other::synchronization;
    else if (packet.kind == Kind::discovery)
        other = Other::discovery;
    else if (packet.universe != universe_)
        other = Other::otherUniverse;
    else if (own_ && packet.cid == *own_)
        other = Other::ownOutput;
    else if (packet.startCode != 0)
        other = Other::otherStartCode;
    if (other != Other::none) {
        others_.add(other);
        return;
    }

    auto source = std::find_if(sources_.begin(), sources_.end(), [&](const Source& s) { return s.cid == packet.cid; });
    const bool known = source != sources_.end();
    Rule rule = Rule::none;
    if (packet.priority > highestPriority)
        rule = Rule::priorityAbove200;
    else if ((packet.options & previewData) != 0)
        rule = Rule::preview;
    else if (known && olderSequence(source->sequence, packet.sequence))
        rule = Rule::olderSequence;
    else if ((packet.options & streamTerminated) != 0)
        rule = Rule::terminated;
    else if (!known && sources_.size() >= mostSources)
        rule = Rule::tooManySources;
    if (rule != Rule::none) {
        rules_.add(rule);
        if (rule == Rule::terminated && known) {
            const Source gone = *source;
            sources_.erase(source);
            tell(gone, SourceChange::terminated);
            merge(changed);
        }
        return;
    }

    if (!known) {
        sources_.push_back(Source{packet.cid, {}, 0, 0, {}, 0, 0});
        source = sources_.end() - 1;
        ++sourcesSeen_;
    }
    source->name = packet.sourceName;
    source->priority = packet.priority;
    source->sequence = packet.sequence;
    std::copy(packet.levels, packet.levels + packet.count, source->levels.begin());
    source->count = packet.count;
    source->heard = now;
    ++taken_;
    if (!known) tell(*source, SourceChange::appeared);
    merge(changed);
}

void Receiver::expire(std::uint64_t now, const Changed& changed) {
    bool gone = false;
    for (auto source = sources_.begin(); source != sources_.end();) {
        if (now - source->heard < sourceTimeoutMilliseconds) {
            ++source;
            continue;
        }
        const Source silent = *source;
        source = sources_.erase(source);
        tell(silent, SourceChange::silent);
        gone = true;
    }
    if (gone) merge(changed);
}

void Receiver::merge(const Changed& changed) {
    int top = -1;
    for (const Source& source : sources_) top = std::max(top, source.priority);
    for (std::size_t slot = 0; slot < universeSize; ++slot) {
        int level = -1;
        for (const Source& source : sources_)
            if (source.priority == top && slot < source.count) level = std::max<int>(level, source.levels[slot]);
        if (level < 0 || delivered_[slot + 1] == level) continue;
        delivered_[slot + 1] = level;
        changed(static_cast<int>(slot + 1), level);
    }
}

void Receiver::tell(const Source& source, SourceChange change) const {
    if (onSource) onSource(SourceEvent{change, source.name, source.cid, source.priority, source.count});
}

}  // namespace host::sacn
