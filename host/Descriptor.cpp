/*
 * Counts the living descriptors, gives each its MessageNumbers collection and can plant stale
 * error info on the thread, as set() asks after a successful call.
 */
#include "Descriptor.h"

#include <atomic>

namespace host {

using Microsoft::WRL::ComPtr;

namespace {
std::atomic<long> descriptors{0};
}  // namespace

Descriptor::Descriptor(std::shared_ptr<DescriptorRules> rules)
    : rules_(std::move(rules)),
      messageNumbers_(rules_ && rules_->messageNumbers ? rules_->messageNumbers : createCollection(rules_)) {
    ++descriptors;
}

Descriptor::~Descriptor() { --descriptors; }

void Descriptor::leaveErrorInfo(const wchar_t* member) noexcept {
    ComPtr<ICreateErrorInfo> create;
    ComPtr<IErrorInfo> info;
    wchar_t text[64] = L"left over by ";
    // "left over by " takes 13 characters, so at most 50 of the member's name fit before the
    // terminator.
    wcsncat(text, member, 63 - wcslen(text));
    if (FAILED(CreateErrorInfo(&create)) || FAILED(create->SetDescription(text)) || FAILED(create.As(&info))) return;
    SetErrorInfo(0, info.Get());
}

long liveDescriptors() { return descriptors.load(); }

}  // namespace host
