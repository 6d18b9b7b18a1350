/*
 * Browses the network user database, adds, finds and deletes entries, and writes a plain list or a
 * report to a text file. RunScreen owns the record buffer that the browser fills and turns the
 * browser's commands into calls. Deleting a node, the list and the report read the database
 * through WalkUsers, which visits records in key order until told to stop. Additions and deletions
 * run between LockFileBlock and UnlockFileBlock. The writers hold their progress window in an
 * optional, and emptying it both closes the window and records that a write error has been shown.
 */
#include "maint/net_user_screen.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "doorlib/fatal_error.h"
#include "doorlib/key_forms.h"
#include "doorlib/record_view.h"
#include "doorlib/text_utils.h"
#include "maint/dialogs.h"
#include "maint/record_browser.h"
#include "platform/dos/rtfile.h"
#include "platform/keyboard/keyboard.h"
#include "platform/video/video.h"

namespace ormb::maint {

using doorlib::NetUserDatabase;
using doorlib::NetUserRecord;

namespace {

constexpr int kLineWidth = 58;
constexpr int kNameColumn = 26;  // 0-based start of the node's name in a row
constexpr int kBarWidth = 35;
constexpr std::size_t kReportWidth = 79;

// A node has a record of its own among its users, marked by a '*' at the start of the name. The
// length is tested first because the first character means nothing in an empty name.
bool IsNodeEntry(const NetUserRecord& record) {
    return !record.name.empty() && record.name.chars[0] == '*';
}

// The record passed in serves as the browser's buffer and is read by RunScreen after
// ReadSelectedRecord, so it must outlive the browser.
class NetUserBrowser : public RecordBrowser {
public:
    NetUserBrowser(NetUserDatabase& users, NetUserRecord& record)
        : RecordBrowser({12, 5, 69, video::kRows - 2}, " Network User Database ", users.FileBlock(),
                        1, doorlib::BufferOf(record), 2, kLineWidth),
          users_(users) {
        BrowserOptionsOn(browser_option::kDiscardKeys | browser_option::kCentre |
                         browser_option::kEmptyAllowed);
        BrowserOptionsOff(browser_option::kPageArrows);
        Settings().help_index = 22;
    }

protected:
    void Redraw() override {
        PushStatusLine("\x02Updating screen...");
        video::SetCursorShape(video::CursorShape::Hidden);
        DrawBrowserRows();
        PopStatusLine();
    }

    void SearchByChar(char typed) override {
        // One letter serves as the start of a name: typing 'm' positions the browser by the key
        // made from "M".
        SetBrowserPosition(doorlib::NameKey(doorlib::UpperStr(std::string(1, typed))).str(), -1);
    }

    void DrawHeader() override {
        kit::Window& window = BrowserWindow();
        // "Node" has to stand at kNameColumn, where BuildRowLine puts the node's name.
        window.Write(1, 1,
                     doorlib::PadRight("Name                      Node",
                                       static_cast<std::size_t>(window.Width())));
        window.Write(1, 2, std::string(static_cast<std::size_t>(window.Width()), '\xC4'));
    }

    std::string BuildRowLine(int, std::int32_t reference, std::span<const std::byte> bytes,
                             const std::string&) override {
        // This marker is tested before the bytes are used, since such a row stands for a lock and
        // not for a record.
        if (reference == kLockedReference)
            return doorlib::PadRight("[Database locked]", kLineWidth);
        NetUserRecord record;
        // The bytes are copied because they need not be aligned for a record. The span must hold
        // at least sizeof(record) bytes.
        std::copy_n(bytes.begin(), sizeof(record), reinterpret_cast<std::byte*>(&record));
        const std::string first = IsNodeEntry(record) ? "(node entry)" : record.name.str();
        return doorlib::PadRight(
            doorlib::PadRight(first, kNameColumn) + NodeNameOf(users_, record.node), kLineWidth);
    }

private:
    NetUserDatabase& users_;
};

// The text line of a record in the list and the report.
std::string RecordLine(const NetUserDatabase& users, const NetUserRecord& record) {
    return doorlib::PadRight(IsNodeEntry(record) ? "(node entry)" : record.name.str(), 30) +
           NodeNameOf(users, record.node);
}

// Calls `visit` for each record of index 1 in key order until it answers false; false when it
// stopped the walk.
bool WalkUsers(NetUserDatabase& users,
               const std::function<bool(const NetUserRecord&, std::int32_t)>& visit) {
    // Sets index 1 back so that NextKey begins with the first key. The position is kept by the
    // database and not by this function, so `visit` must not start another walk or change the
    // index.
    users.ClearKey(1);
    std::int32_t reference = 0;
    std::string key;
    while (users.NextKey(1, reference, key)) {
        NetUserRecord record;
        users.GetRec(reference, doorlib::BufferOf(record));
        if (!visit(record, reference)) return false;
    }
    return true;
}

// A progress window with its bar of `total` steps.
class Progress {
public:
    // An empty index gives a total of 0; raising it to 1 keeps the division in Step defined.
    Progress(int top, int bottom, std::string title, std::int32_t total)
        : window_(DialogWindow({20, top, 60, bottom}, std::move(title))),
          total_(std::max(1, total)) {
        window_.Open();
        window_.Write(3, 2, std::string(kBarWidth, '\xB0'));
        video::SetCursorShape(video::CursorShape::Hidden);
    }
    kit::Window& Window() { return window_; }
    void Step() {
        ++done_;
        // Multiplying before dividing keeps the fraction: 10 of 70 steps give 10 * 35 / 70 = 5
        // cells, where 10 / 70 would be 0. The limit holds the bar in its frame when more steps
        // come than were counted.
        const auto cells = std::min<std::int32_t>(kBarWidth, done_ * kBarWidth / total_);
        window_.Write(3, 2, std::string(static_cast<std::size_t>(cells), '\xDB'));
    }

private:
    kit::Window window_;
    std::int32_t total_;
    std::int32_t done_ = 0;
};

// Esc waiting and confirmed. The look for a key does not idle: it comes between two records.
bool AbortAsked() {
    // A key is read only when one is waiting, so the walk does not stop for input.
    if (!kbd::KeyPressed()) return false;
    // Any other key is taken and dropped.
    if (ReadKeyHot() != kbd::keys::kEsc) return false;
    bool abort = false;
    return AskYesNo("Do you want to abort the list?", abort) && abort;
}

// Asks for the name and creates the text file; false when there is none to write.
bool CreateOutput(std::string_view prompt, dos::TextFile& file, std::string& name) {
    if (!InputFileName(prompt, "*", 0, name, false)) return false;
    file.Assign(name);
    file.Rewrite();
    // Asked straight after Rewrite, so that the answer is about creating this file.
    if (doorlib::IoErr()) {
        MessageBox("Could not create output file: " + name);
        return false;
    }
    return true;
}

// Writes a line; false, with the box shown, when the file cannot take it.
bool WriteLine(dos::TextFile& file, const std::string& name, const std::string& line,
               std::optional<Progress>& progress) {
    file.WriteLn(line);
    if (!doorlib::IoErr()) return true;
    // Closes the window before the box opens and tells CloseOutput that the error has been shown.
    // After a false result callers must not use `progress`.
    progress.reset();
    MessageBox("Error writing output file: " + name);
    return false;
}

// Closes the file. The last lines leave the file's buffer only now: a write that fails here is
// reported as a failed line is, unless one was.
void CloseOutput(dos::TextFile& file, const std::string& name, std::optional<Progress>& progress) {
    file.Close();
    if (!doorlib::IoErr() || !progress) return;
    progress.reset();
    MessageBox("Error writing output file: " + name);
}

// "Duplicate name report" has 21 characters and gets (79 - 21) / 2 = 29 blanks. The text must not
// exceed kReportWidth, as the subtraction is unsigned.
std::string Centred(std::string_view text) {
    return std::string((kReportWidth - text.size()) / 2, ' ') + std::string(text);
}

// The keys to remove are worked out from the record's contents, so `record` must match what is
// stored at `reference`. The lock is taken for one deletion at a time, which lets others reach the
// file in between.
void DeleteRecord(NetUserDatabase& users, std::int32_t reference, const NetUserRecord& record) {
    users.LockFileBlock();
    users.DeleteRecAndKeys(reference, 1, doorlib::StoredBytes(record));
    users.UnlockFileBlock();
}

// Deletes one user, or, for a node entry, the node with all its users after a second question.
void DeleteCurrent(NetUserDatabase& users, const NetUserRecord& record, std::int32_t reference) {
    bool yes = false;
    if (!AskYesNo("Do you want to delete this user?", yes) || !yes) return;
    if (!IsNodeEntry(record)) {
        DeleteRecord(users, reference, record);
        return;
    }
    // The first answer is still in `yes`; clearing it makes the second question start from no.
    yes = false;
    if (!AskYesNo("WARNING!  All user entries under this node will be removed too!  Proceed?",
                  yes) ||
        !yes) {
        return;
    }
    // The records are gathered first, because deleting during the walk would change the index it
    // steps through. Copies are kept since DeleteRecord needs the contents.
    std::vector<std::pair<std::int32_t, NetUserRecord>> doomed;
    WalkUsers(users, [&](const NetUserRecord& r, std::int32_t ref) {
        // The node entry carries the same number as its users, so it is collected here too.
        if (r.node == record.node) doomed.emplace_back(ref, r);
        return true;
    });
    // The node's entries go last: a deletion cut short (the terminal closed while the node's
    // users went) leaves the node with its remaining users, to be deleted again.
    std::stable_partition(doomed.begin(), doomed.end(),
                          [](const auto& entry) { return !IsNodeEntry(entry.second); });
    for (const auto& [ref, r] : doomed) {
        DeleteRecord(users, ref, r);
        // The users of a large node take minutes to go: a Ctrl-Break typed at the terminal
        // meanwhile ends the program between two deletions (a key script's keys are for the
        // program's waits).
        if (video::TerminalInputFd() >= 0) kbd::KeyPressed();
    }
}

void RunScreen(NetUserDatabase& users) {
    NetUserRecord record{};
    NetUserBrowser browser(users, record);
    for (bool leave = false; !leave;) {
        const int command = browser.Process();
        switch (command) {
            case kit::cmd::kError:
                // Finding no records is reported and the screen goes on; other errors end it.
                if (browser.LastError() == browser_error::kNoRecords) {
                    MessageBox("No users matching filter found");
                } else {
                    MessageBox(browser.LastErrorText());
                    leave = true;
                }
                break;
            case code::kFind: {
                std::string name;
                if (InputBox("Enter user name: ", 0, name, 25)) {
                    // Only a name is asked for, so 0 fills the node part of the key.
                    browser.SetBrowserPosition(doorlib::NetUserKey(name, 0).str(), -1);
                }
                break;
            }
            case code::kAdd: {
                NetUserRecord added{};
                if (AddNetUser(users, added)) {
                    // Moves the bar to the new entry by building the same key that it was stored
                    // under.
                    browser.SetBrowserPosition(users.BuildKey(1, doorlib::StoredBytes(added)).str(), -1);
                }
                break;
            }
            case code::kList:
                WriteNetUserList(users);
                break;
            case code::kReport:
                WriteNetUserReport(users);
                break;
            case kit::cmd::kQuit:
                leave = true;
                break;
            default:
                // Deleting needs a real record under the bar: a reference above 0 and a successful
                // read into `record`, from which DeleteCurrent takes the node and the keys.
                if (command == code::kDelete && browser.CurrentReference() > 0 &&
                    browser.ReadSelectedRecord()) {
                    DeleteCurrent(users, record, browser.CurrentReference());
                    // Set after a declined deletion as well, so the rows are read again in both
                    // cases.
                    browser.BrowserOptionsOn(browser_option::kRefill);
                }
                break;
        }
    }
}

}  // namespace

// Searches the node list by number. A record whose node is not in the list still gets a text, so
// its row can be drawn.
std::string NodeNameOf(const NetUserDatabase& users, std::int32_t node) {
    for (const doorlib::NetUserEntry& entry : users.Nodes()) {
        if (entry.node == node) return entry.name.str();
    }
    return "<unknown>";
}

void NetworkUserDatabaseScreen() {
    auto users = NetUserDatabase::Init();
    // AddNetUser falls back on the first node of the list, so the screen opens only when there is
    // one.
    if (users->NodeCount() == 0) {
        // Releases the database before the box waits for the user.
        users.reset();
        MessageBox("No network nodes in database");
        return;
    }
    PushStatusLine(KeyHints({{"Alt-A", "Add"},
                             {"Alt-D", "Delete"},
                             {"Alt-F", "Find"},
                             {"Alt-L", "List"},
                             {"Alt-R", "Reports"}}));
    RunScreen(*users);
    PopStatusLine();
}

// Returns false when the input is cancelled or the name already exists under that node. `added` is
// filled before that test, so it describes a stored record only after a true result.
bool AddNetUser(NetUserDatabase& users, NetUserRecord& added) {
    std::string name;
    for (;;) {
        if (!InputBox("Enter new name: ", 0, name, 25)) return false;
        // A leading '*' marks node entries, so a user's name must not begin with it. The empty
        // test comes first to guard the look at the first character.
        if (!name.empty() && name[0] != '*') break;
        MessageBox("Invalid user name");
    }
    DialogRow = 12;
    DialogCol = 25;
    DialogWidth = 25;
    const auto& nodes = users.Nodes();
    int chosen = 0;  // Esc keeps the first node
    PickFromList(chosen, static_cast<int>(nodes.size()),
                 [&nodes](int i) { return nodes[static_cast<std::size_t>(i)].name.str(); });
    added.name = name;
    added.node = nodes[static_cast<std::size_t>(chosen)].node;
    // The lock covers both the search and the addition; otherwise another program could add the
    // same pair between them.
    users.LockFileBlock();
    const bool exists = users.Find(name, added.node);
    if (!exists) {
        std::int32_t reference = 0;
        users.AddRecAndKeys(reference, doorlib::StoredBytes(added));
    }
    // Released before the box below, so that others do not wait while the message is on the
    // screen.
    users.UnlockFileBlock();
    if (exists) MessageBox("Name/Node combination already exists");
    return !exists;
}

// Writes one line for each record in the order of index 1. Aborting leaves a file with the lines
// written so far.
void WriteNetUserList(NetUserDatabase& users) {
    dos::TextFile file;
    std::string name;
    if (!CreateOutput("List output file name: ", file, name)) return;
    std::optional<Progress> progress;
    progress.emplace(video::kRows / 2 - 2, video::kRows / 2 + 2, " List Network Users ",
                     users.UsedKeys(1));
    progress->Window().Write(7, 4, "Scanning:");
    WalkUsers(users, [&](const NetUserRecord& record, std::int32_t) {
        progress->Step();
        progress->Window().Write(17, 4, doorlib::PadRight(record.name.view(), 25));
        // The write comes after the uses of `progress`, because a failure empties it; a failed
        // write also skips the look for Esc.
        return WriteLine(file, name, RecordLine(users, record), progress) && !AbortAsked();
    });
    CloseOutput(file, name, progress);
}

// Writes two parts to one file: sets of equal names, then the users under each node. Both parts
// use full walks over index 1, and a failed write or an abort skips what remains.
void WriteNetUserReport(NetUserDatabase& users) {
    dos::TextFile file;
    std::string name;
    if (!CreateOutput("Report output file name: ", file, name)) return;
    const std::int32_t keys = users.UsedKeys(1);
    std::optional<Progress> progress;
    // One walk looks for duplicates and one more follows for each node: 200 keys and 5 nodes make
    // 200 * 6 = 1200 steps.
    progress.emplace(video::kRows / 2 - 3, video::kRows / 2 + 2, " Report Network Users ",
                     keys * (1 + users.NodeCount()));
    progress->Window().Write(5, 4, "Processing: Duplicates");
    progress->Window().Write(7, 5, "Scanning:");
    auto write = [&](const std::string& line) { return WriteLine(file, name, line, progress); };
    auto scanning = [&](const NetUserRecord& record) {
        progress->Step();
        progress->Window().Write(17, 5, doorlib::PadRight(record.name.view(), 25));
        return !AbortAsked();
    };
    // Index 1 brings equal names together, so comparing with the record before is enough to find
    // duplicates.
    std::optional<NetUserRecord> previous;
    bool in_set = false;
    int sets = 0;
    bool going = write(Centred("Duplicate name report")) &&
                 write(Centred("=====================")) &&
                 WalkUsers(users, [&](const NetUserRecord& record, std::int32_t) {
                     const bool duplicate = previous && previous->name.view() == record.name.view();
                     bool ok = true;
                     // A set opens at its second member, which is when the first one, kept in
                     // `previous`, is written. For ANN, BOB, BOB, BOB, CARL the second BOB counts
                     // the set and writes two lines, the third adds its own, and CARL ends the
                     // set.
                     if (duplicate && !in_set) {
                         ++sets;
                         ok = write("") && write(RecordLine(users, *previous));
                     }
                     if (duplicate) ok = ok && write(RecordLine(users, record));
                     in_set = duplicate;
                     previous = record;
                     // `scanning` uses the progress window, which is gone after a failed write, so
                     // `ok` must be tested first.
                     return ok && scanning(record);
                 });
    going = going && write("") &&
            write(doorlib::IntToStr(sets) + " sets of duplicate names found") && write("") &&
            write(Centred("User list by node")) && write(Centred("================="));
    for (const doorlib::NetUserEntry& node : users.Nodes()) {
        // Leaves before the window is touched: after a failed write `progress` is empty.
        if (!going) break;
        const std::string node_name = node.name.str();
        progress->Window().Write(17, 4, doorlib::PadRight(node_name, 25));
        // The underline is as long as the trimmed name, so blanks around it are not underlined.
        going = write("") && write(node_name) &&
                write(std::string(doorlib::Trim(node_name).size(), '-')) &&
                WalkUsers(users, [&](const NetUserRecord& record, std::int32_t) {
                    // The node's own entry is left out because its name is already the heading.
                    // Records of other nodes still count as steps, which keeps the bar in line
                    // with the total.
                    if (!IsNodeEntry(record) && record.node == node.node &&
                        !write("  " + record.name.str())) {
                        return false;
                    }
                    return scanning(record);
                });
    }
    // Reached after an abort or an error too, so the file is closed in every case.
    CloseOutput(file, name, progress);
}

}  // namespace ormb::maint
