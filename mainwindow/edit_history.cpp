#include "edit_history.h"

namespace mainwindow {

void EditHistory::record(Edit edit) {
    if (edit.empty()) return;
    done_.push_back(std::move(edit));
    if (done_.size() > depth) done_.pop_front();
    undone_.clear();
}

const Edit* EditHistory::undo() {
    if (done_.empty()) return nullptr;
    undone_.push_back(std::move(done_.back()));
    done_.pop_back();
    return &undone_.back();
}

const Edit* EditHistory::redo() {
    if (undone_.empty()) return nullptr;
    done_.push_back(std::move(undone_.back()));
    undone_.pop_back();
    return &done_.back();
}

void EditHistory::clear() noexcept {
    done_.clear();
    undone_.clear();
}

}  // namespace mainwindow
