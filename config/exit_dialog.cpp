/*
 * Asks before the program ends and, outside read-only mode, rebuilds the map of active conferences
 * on the way out. ConfirmExit picks one of two routes, and both go through ScanConferences: with
 * the path check, PathCheck looks at the directories of a named conference as the scan hands over
 * its record; without it, the scan only shows the names. The new map goes into the configuration
 * held by Program().
 */
#include "config/exit_dialog.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "config/boxes.h"
#include "config/file_services.h"
#include "config/program.h"
#include "kit/window.h"

namespace ormb::config {
namespace {

// Text starts at column 14, so 64 columns end at 77, just inside the frame's right edge at 78.
constexpr std::size_t kPathColumns = 64;

// The result has exactly `width` characters, so that a short text wipes out what a longer one left
// on the same line.
std::string Padded(std::string text, std::size_t width) {
    text = FitText(std::move(text), width);
    text.resize(width, ' ');
    return text;
}

// A box with its title in the frame, open while it lives. Columns and rows are the screen's.
class Box {
public:
    Box(kit::Rect outer, std::string title) : window_(outer, kit::FrameStyle::Double, {}, std::move(title)) {
        window_.Open();
    }
    void Write(int x, int y, std::string_view text) {
        // With an inner area that starts at column 3, screen column 3 becomes window column 1.
        window_.Write(x - window_.Inner().x1 + 1, y - window_.Inner().y1 + 1, text);
    }

private:
    kit::Window window_;
};

// One pass of the path check: the directories found or made so far.
class PathCheck {
public:
    PathCheck() : box_({2, 16, 78, 19}, " VERIFYING PATHS ") {
        box_.Write(3, 17, "Location :");
        box_.Write(3, 18, "Path     :");
    }

    void Verify(std::string_view location, std::string_view stored) {
        std::string path(stored);
        if (!path.empty() && path.back() == '\\') path.pop_back();
        // A path already found or made is passed over. One that was refused or failed is not in
        // the set, so it is asked about again when another location names it.
        if (path.empty() || verified_.count(path)) return;
        box_.Write(14, 17, Padded(std::string(location), kPathColumns));
        box_.Write(14, 18, Padded(path, kPathColumns));
        if (DirectoryExists(path)) {
            verified_.insert(path);
        } else if (AskYesNoBox(" PATH DOES NOT EXIST ", "Create path " + path, true)) {
            if (CreatePathLevels(path)) {
                verified_.insert(path);
            } else {
                ShowError("Unable to create path");
            }
        }
    }

private:
    Box box_;
    std::set<std::string> verified_;
};

// Reads every configured conference and rebuilds the map from their names. The map starts
// clear but for the bits of the configured conferences, so that a record that cannot be read
// keeps the bit it had; no bit past the count survives. False when no record could be read.
bool ScanConferences(const std::function<void(std::uint16_t, const ConfDescRecord&)>& each) {
    ConfigProgram& p = Program();
    ActiveConferences active{};
    // With no conferences there is nothing to read, which must not count as a failure.
    bool any_read = p.config.conference_count == 0;
    for (std::uint16_t n = 0; n < p.config.conference_count; ++n) {
        ConfDescRecord record{};
        active.Set(n, p.config.active_conferences.Test(n));
        if (p.conferences.ReadRecord(n, record) != 0) continue;
        any_read = true;
        active.Set(n, !record.name.empty());
        if (!record.name.empty()) each(n, record);
    }
    // Stored only now, because the loop still reads the old bits from the configuration.
    p.config.active_conferences = active;
    return any_read;
}

}  // namespace

bool VerifyPaths() {
    ConfigProgram& p = Program();
    // One object serves the whole check, so a directory shared by several locations is not checked
    // again once found.
    PathCheck check;
    check.Verify("File database", p.config.file_database_path.view());
    check.Verify("User database", p.config.user_database_path.view());
    check.Verify("Nodeinfo", p.config.node_info_path.view());
    check.Verify("Message attachment", p.config.attachment_path.view());
    ScanConferences([&check](std::uint16_t n, const ConfDescRecord& c) {
        const std::string conference = "Conference " + std::to_string(n);
        check.Verify(conference + " display files", c.display_path.view());
        check.Verify(conference + " bulletins", c.bulletin_path.view());
        check.Verify(conference + " questionnaires", c.questionnaire_path.view());
        check.Verify(conference + " menu files", c.menu_path.view());
        check.Verify(conference + " help files", c.help_path.view());
        check.Verify(conference + " messages", c.message_path.view());
    });
    for (std::uint16_t k = 1; k <= p.config.file_area_count; ++k) {
        FileAreaRecord area{};
        if (p.file_areas.ReadRecord(k - 1u, area) != 0 || area.name.empty()) continue;
        const std::string location = "File area " + std::to_string(k) + " path # ";
        check.Verify(location + "1", area.path.view());
        for (std::size_t j = 0; j < kAlternatePathCount; ++j) {
            // The main path is number 1, so alternate 0 is shown as path # 2.
            check.Verify(location + std::to_string(j + 2), area.alternate_paths[j].view());
        }
    }
    return true;
}

void RebuildActiveConferences() {
    Box box({21, 12, 60, 14}, " SETTING CONFERENCES ");
    box.Write(22, 13, "Conference :");
    const bool read = ScanConferences(
        [&box](std::uint16_t, const ConfDescRecord& c) { box.Write(35, 13, Padded(c.name.str(), 25)); });
    if (!read) ShowError("Unable to set active conferences");
}

bool ConfirmExit() {
    if (!AskYesNoBox(" EXIT MAKEORMB ", "Are you sure", false)) return false;
    // Both steps below change the configuration and the first may create directories, so read-only
    // mode leaves before them.
    if (ReadOnlyMode()) return true;
    if (AskYesNoBox(" CHECK PATHS ", "Check directory paths", true)) {
        VerifyPaths();
    } else {
        RebuildActiveConferences();
    }
    return true;
}

}  // namespace ormb::config
