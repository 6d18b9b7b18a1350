// Lists side by side on one screen: Tab and Shift-Tab go round them, and every list stays in
// view while one of them runs.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "kit/command.h"
#include "kit/pick_list.h"

namespace ormb::config {

// Commands of the screens with several lists, bound only while they run.
constexpr int kNextList = 220, kPreviousList = 221;
inline const std::vector<std::pair<kit::KitKey, int>>& ListSwitchKeys() {
    static const std::vector<std::pair<kit::KitKey, int>> keys = {
        {kit::KitKeyOf(kbd::keys::kTab), kNextList}, {kit::KitKeyOf(kbd::keys::kShiftTab), kPreviousList}};
    return keys;
}

class ListGroup {
public:
    explicit ListGroup(std::vector<kit::PickList*> lists) : lists_(std::move(lists)) {}
    kit::PickList& Current() { return *lists_[current_]; }
    void DrawAll() {
        for (kit::PickList* list : lists_) list->Draw();
    }
    // True when the command moved between the lists.
    bool Move(int command) {
        const std::size_t n = lists_.size();
        if (command == kNextList) current_ = (current_ + 1) % n;
        if (command == kPreviousList) current_ = (current_ + n - 1) % n;
        return command == kNextList || command == kPreviousList;
    }

private:
    std::vector<kit::PickList*> lists_;
    std::size_t current_ = 0;
};

}  // namespace ormb::config
