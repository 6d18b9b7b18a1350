// The global modify screens of the profile and conference lists: a list of lines over a
// template record, each line marked to say that its value goes into every chosen record.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/entry.h"
#include "kit/window.h"

namespace ormb::config {

struct GlobalLine {
    enum class Kind { kChoice, kHeading, kValue, kBox };
    Kind kind;
    std::string text;  // the choice line as shown, the heading's title, or the item's name
    // kValue: the template's value as shown, and a field over it for the edit on the line.
    std::function<std::string()> value = {};
    std::function<std::unique_ptr<kit::Field>()> field = {};
    // kChoice and kBox: what ENTER opens; a box answers whether it changed a state.
    std::function<bool()> open = {};
    // A refusal of F10 while the line is marked, or empty.
    std::function<std::string()> check = {};
};

struct GlobalModify {
    kit::Rect list;  // the lines; the frame goes round it
    kit::Rect frame;
    std::string title;
    int help;
    int name_width;  // names padded to it, then ": " and the value
    std::string no_records;         // F10 with nothing chosen to modify
    std::function<bool()> chosen;   // whether any record is chosen
    std::vector<GlobalLine> lines;
    // F10 with lines marked and records chosen: the marks by line, from 0.
    std::function<void(const std::vector<bool>& marks)> apply;
};

// The text of a line: " ( ) - " and the padded name before its value, the heading centred in a
// rule as wide as the list, the choice line as it is.
std::string GlobalLineText(const GlobalModify& screen, const GlobalLine& line, bool marked);

// Runs until ESC. Space marks the line at the cursor, ENTER edits or opens it, F10 applies.
void RunGlobalModify(const GlobalModify& screen);

// "Please wait..." in a box while it lives.
class PleaseWait {
public:
    PleaseWait();

private:
    kit::Window box_;
};

}  // namespace ormb::config
