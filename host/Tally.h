#pragma once
// Counts by reason, said as the host says them at the end of a run:
// "3 invalid Art-Net packets (1 short, 2 wrong universe)". The reasons are
// an enum whose first value means none and whose last is `count`.

#include <array>
#include <cstddef>
#include <numeric>
#include <string>

namespace host {

// "1 source", "2 sources"
inline std::wstring counted(int count, const std::wstring& one, const std::wstring& many) {
    return std::to_wstring(count) + L" " + (count == 1 ? one : many);
}

template <typename Reason>
class Tally {
public:
    using Name = const wchar_t* (*)(Reason);
    explicit Tally(Name name) : name_(name) {}

    void add(Reason reason) { ++counts_[static_cast<std::size_t>(reason)]; }
    int of(Reason reason) const { return counts_[static_cast<std::size_t>(reason)]; }
    int total() const { return std::accumulate(counts_.begin() + 1, counts_.end(), 0); }

    // The total, `one` or `many` after it, and each reason counted.
    std::wstring text(const std::wstring& one, const std::wstring& many) const {
        std::wstring text = counted(total(), one, many);
        std::wstring reasons;
        for (std::size_t i = 1; i < counts_.size(); ++i) {
            if (counts_[i] == 0) continue;
            if (!reasons.empty()) reasons += L", ";
            reasons += std::to_wstring(counts_[i]) + L" " + name_(static_cast<Reason>(i));
        }
        if (!reasons.empty()) text += L" (" + reasons + L")";
        return text;
    }

private:
    Name name_;
    std::array<int, static_cast<std::size_t>(Reason::count)> counts_{};
};

}  // namespace host
