#pragma once
// This host's CID as an sACN source. Receivers tell sources apart by it,
// so it stays the same on every run on a computer, and each host running
// on the computer at the same time has one of its own: it is the
// name-based UUID (version 5, SHA-1) of the computer's identity and the
// host's number among those running (1 for the first, 2 for one started
// beside it, ...). The number is held for the run as a named mutex.

#include "SacnPacket.h"

#include "owners.h"

#include <string>

namespace host::sacn {

// The UUID of `computer` and `number` ("<computer>:<number>", UTF-8) in
// the stand-in host's own name space.
Cid nameBasedCid(const std::wstring& computer, int number);

// The computer's MachineGuid (HKLM\SOFTWARE\Microsoft\Cryptography, the
// 64-bit view on 64-bit Windows), or where it has none its DNS name.
std::wstring computerIdentity();

class SourceIdentity {
public:
    // The lowest number no running host holds.
    SourceIdentity();

    const Cid& cid() const noexcept { return cid_; }
    int number() const noexcept { return number_; }

private:
    platform::unique_handle held_;
    int number_ = 0;
    Cid cid_{};
};

}  // namespace host::sacn
