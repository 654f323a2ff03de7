#include "edit_history.h"

#include <algorithm>

namespace mainwindow {

void EditHistory::record(Edit edit) {
    if (!grouping_) return push(std::move(edit));
    for (const CellChange& change : edit) {
        const auto same = std::find_if(group_.begin(), group_.end(), [&](const CellChange& seen) {
            return seen.step == change.step && seen.channel == change.channel;
        });
        if (same == group_.end())
            group_.push_back(change);
        else
            same->after = change.after;
    }
}

void EditHistory::push(Edit edit) {
    if (edit.empty()) return;
    done_.push_back(std::move(edit));
    if (done_.size() > depth) done_.pop_front();
    undone_.clear();
}

const Edit* EditHistory::undo() {
    if (grouping_ || done_.empty()) return nullptr;
    undone_.push_back(std::move(done_.back()));
    done_.pop_back();
    return &undone_.back();
}

const Edit* EditHistory::redo() {
    if (grouping_ || undone_.empty()) return nullptr;
    done_.push_back(std::move(undone_.back()));
    undone_.pop_back();
    return &done_.back();
}

void EditHistory::clear() noexcept {
    done_.clear();
    undone_.clear();
    group_.clear();
    grouping_ = false;
}

void EditHistory::beginGroup() noexcept { grouping_ = true; }

// A cell the group changed and changed back is no part of its step.
void EditHistory::endGroup() {
    if (!grouping_) return;
    Edit step;
    step.swap(group_);
    grouping_ = false;
    step.erase(std::remove_if(step.begin(), step.end(), [](const CellChange& change) { return change.before == change.after; }),
               step.end());
    push(std::move(step));
}

}  // namespace mainwindow
