#include "edit_history.h"

#include <algorithm>

namespace mainwindow {

void EditHistory::record(Edit edit) {
    if (!grouping_) return push(std::move(edit));
    for (const CellChange& change : edit) {
        std::int16_t& at = groupIndex_.at(static_cast<size_t>((change.channel - 1) * contract::grid::steps + change.step - 1));
        if (at < 0) {
            group_.push_back(change);
            at = static_cast<std::int16_t>(group_.size() - 1);
        } else {
            group_[static_cast<size_t>(at)].after = change.after;
        }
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
    forgetGroup();
}

void EditHistory::forgetGroup() noexcept {
    grouping_ = false;
    group_.clear();
    groupIndex_.fill(-1);
}

void EditHistory::beginGroup() noexcept {
    if (grouping_) return;
    forgetGroup();
    grouping_ = true;
}

// A cell the group changed and changed back is no part of its step.
void EditHistory::endGroup() {
    if (!grouping_) return;
    Edit step;
    step.swap(group_);
    forgetGroup();
    step.erase(std::remove_if(step.begin(), step.end(), [](const CellChange& change) { return change.before == change.after; }),
               step.end());
    push(std::move(step));
}

}  // namespace mainwindow
