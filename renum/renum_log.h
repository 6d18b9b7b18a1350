// QXRENUM.LOG in the current directory: one line per error that concerns one conference,
// "mm/dd hh:mm - message", appended with the file opened and closed for each line.
#pragma once

#include <string>
#include <string_view>

namespace ormb::renum {

// The line for `message` at the clock's present date and time.
std::string LogLine(std::string_view message);

class RenumLog {
public:
    // A failure to write the file is ignored.
    void Write(std::string_view message);
    bool AnythingLogged() const { return logged_; }

private:
    bool logged_ = false;
};

}  // namespace ormb::renum
