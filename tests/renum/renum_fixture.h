// An installation on a temporary drive C for QXRENUM: MAKEORMB.DAT and CONFDESC.DAT in the root
// (the current directory), message bases in C:\MSG\ and ALLUSERS in C:\DATA\, built and read
// back through the engine. The clock stands at 19 December, 14:05.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "config/records/conf_desc_record.h"
#include "config/records/config_record.h"
#include "doorlib/key_forms.h"
#include "doorlib/message_record.h"
#include "doorlib/record_view.h"
#include "doorlib/user_record.h"
#include "doorlib/var_records.h"
#include "isam/isam.h"
#include "platform/clock/clock.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/heap.h"
#include "platform/video/video.h"
#include "renum/qxrenum.h"
#include "tests/platform/dos_fixture.h"

namespace ormb::renum::testing {

using doorlib::MessageRecord;
using doorlib::MessageStatusRecord;

// A message as the tests write it.
struct Message {
    // Goes into the record, its keys and its subject: RecordOf turns 7 into "SUBJECT 7". It must
    // be given, as the fields after it have defaults.
    std::uint16_t number;
    std::uint16_t reply_to = 0;
    std::uint16_t flags = 0;
    // Given without the closing 0x1A byte, which RecordOf adds. A text read back is therefore one
    // byte longer than the one written here.
    std::string text = "Hello\r";
    std::string to = "ALL";
};

// A message as read back.
struct Stored {
    // reply_to holds the number of another message rather than its record reference, so a
    // renumbering has to change both words together. The text keeps its closing 0x1A: the default
    // message reads back as "Hello\r\x1A".
    std::uint16_t number, reply_to;
    std::string subject, text;
    // Compares number, reply_to, subject and text; the flags and the addressee are not held here,
    // so a test that cares about them has to look elsewhere.
    bool operator==(const Stored&) const = default;
};

// GoogleTest finds this operator when a comparison fails. It prints the size of the text in place
// of the text, which can hold carriage returns and 0x1A: message 3 replying to 1 with the default
// text shows as "3<-1 SUBJECT 3 (7 text bytes)".
inline std::ostream& operator<<(std::ostream& out, const Stored& s) {
    return out << s.number << "<-" << s.reply_to << " " << s.subject << " (" << s.text.size()
               << " text bytes)";
}

class RenumDrive : public dos::testing::DosDrive {
protected:
    // Conferences 0 to 9 are active and described in CONFDESC.DAT. It is also the default number
    // of conferences a user record has room for in MakeUsers.
    static constexpr std::uint16_t kUserConferences = 10;

    void SetUp() override {
        DosDrive::SetUp();
        ASSERT_TRUE(clock::UseVirtualClock("2026-12-19 14:05:30.00"));
        video::ResetForTests();
        // Limits the heap to 1,048,576 bytes for code run in this process; a program started with
        // Spawn has its own.
        rt::SetHeapBudget(1 << 20);
        std::filesystem::create_directories(Host("MSG"));
        std::filesystem::create_directories(Host("DATA"));
        config_ = config::DefaultConfigRecord('C');
        // MakeUsers and Users open ALLUSERS by a fixed path in this directory, so the two must
        // stay the same for the program to find the users the tests wrote.
        config_.user_database_path = "C:\\DATA\\";
        for (std::uint16_t c = 0; c < kUserConferences; ++c) config_.active_conferences.Set(c);
        WriteConfig();
        std::string records;
        for (std::uint16_t c = 0; c < kUserConferences; ++c) {
            // The records are appended in conference order, so the one for conference c begins at
            // c times the record size. All of them share C:\MSG\, the directory BaseName has built
            // in; the bases differ only by the number in their names.
            config::ConfDescRecord conference = config::DefaultConfDescRecord('C', c);
            conference.name = "CONFERENCE " + std::to_string(c);
            conference.message_path = "C:\\MSG\\";
            records.append(reinterpret_cast<const char*>(&conference), sizeof conference);
        }
        MakeFile("CONFDESC.DAT", records);
    }

    void TearDown() override {
        rt::SetHeapBudget(0);
        clock::UseRealClock();
        DosDrive::TearDown();
    }

    // Writes the whole of config_ as raw bytes. A test that changes config_ after SetUp must call
    // this again before it runs the program, which otherwise finds the earlier settings on the
    // drive.
    void WriteConfig() {
        MakeFile("MAKEORMB.DAT",
                 std::string(reinterpret_cast<const char*>(&config_), sizeof config_));
    }

    // Runs `body` with the engine and a section buffer, as a program of its own.
    static void WithEngine(const std::function<void()>& body) {
        rt::RunProgram(std::vector<std::string>{"FIXTURE"}, [&] {
            isam::InitIsamUnit();
            // A failed ASSERT leaves only the lambda it stands in. Here the body is then skipped,
            // but the calling test goes on with the failure recorded.
            ASSERT_GT(isam::InitIsam(isam::kSingleUser, isam::kEightSlots, 0), 0);
            ASSERT_TRUE(doorlib::AllocSectionBuffer(512));
            body();
            // Closes whatever the body opened, which is why the bodies below never close their
            // file blocks. It has to come before the engine is shut down.
            isam::BTCloseAllFileBlocks();
            isam::ExitIsam();
            doorlib::FreeSectionBuffer();
        });
    }

    static std::string BaseName(std::uint16_t conference) {
        // Pads to three digits: conference 7 gives C:\MSG\MSG007. The number must be at most 999,
        // since with four digits the unsigned subtraction wraps around and the string constructor
        // throws.
        std::string digits = std::to_string(conference);
        return "C:\\MSG\\MSG" + std::string(3 - digits.size(), '0') + digits;
    }
    // The same base as a path on the host, relative to the drive's root: conference 7 with ".DAT"
    // gives MSG/MSG007.DAT. The 7 skipped characters are "C:\MSG\".
    static std::string HostBase(std::uint16_t conference, const std::string& extension) {
        return "MSG/" + BaseName(conference).substr(7) + extension;
    }

    static MessageRecord RecordOf(const Message& m) {
        MessageRecord record{};
        record.number = m.number;
        record.reply_to = m.reply_to;
        record.flags = m.flags;
        record.from = "MARY ANN LEE";
        record.to = m.to;
        record.subject = "SUBJECT " + std::to_string(m.number);
        record.written_day = 45000;
        // The closing 0x1A counts in text_length: "Hello\r" is stored with length 7. Nothing
        // checks the size before the copy, so a test's text and this byte must fit in the record's
        // text array.
        const std::string body = m.text + "\x1A";
        record.text_length = static_cast<std::uint16_t>(body.size());
        std::copy(body.begin(), body.end(), record.text);
        return record;
    }

    // Indexes count from 1. An empty key means the message does not belong in that index, and none
    // is added; Messages applies the same rule when it works out the keys it expects.
    static void AddKeys(isam::IsamFileBlock* base, std::int32_t reference, const MessageRecord& m) {
        for (std::uint16_t key = 1; key <= doorlib::kMessageIndexes; ++key) {
            const doorlib::Key bytes = doorlib::MessageKey(key, m);
            if (!bytes.empty()) isam::BTAddKey(base, key, reference, bytes);
            ASSERT_TRUE(isam::IsamOK) << "key " << key << " of " << m.number;
        }
    }

    // A base with its status record and the messages; those in `deleted` are added and then
    // deleted again, which leaves free sections behind.
    void MakeBase(std::uint16_t conference, const std::vector<Message>& messages,
                  std::uint16_t status_number = 0, const std::vector<Message>& deleted = {}) {
        WithEngine([&] {
            const std::string name = BaseName(conference);
            isam::BTCreateFileBlock(name, doorlib::kMessageSectionLength, doorlib::kMessageIndexes,
                                    doorlib::MessageIndexKeys());
            isam::IsamFileBlock* base = nullptr;
            isam::BTOpenFileBlock(base, name, false, false, false, false);
            ASSERT_TRUE(isam::IsamOK);
            MessageStatusRecord status = doorlib::NewMessageStatus();
            // These three values are set without regard to the messages, so a test can tell
            // whether the status was left as it was or computed again from the base.
            status.lowest = 77;
            status.highest = 88;
            status.count = 99;
            status.renumbered = status_number;
            status.reserved[0] = 0x5A;
            std::int32_t reference = 0;
            // The status has to be the first record added, because it is found by its fixed
            // reference 1, as Messages does when asked for it.
            isam::BTAddRec(base, reference, doorlib::StoredBytes(status));
            ASSERT_EQ(reference, 1);
            std::vector<Message> all = messages;
            all.insert(all.end(), deleted.begin(), deleted.end());
            // Both lists are merged by number, so records are added in ascending order whatever
            // order the test gave. With messages 1 and 3 and deleted 2, number 2 is added and
            // deleted again before 3 is added.
            std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.number < b.number; });
            for (const Message& m : all) {
                const MessageRecord record = RecordOf(m);
                doorlib::AddVariableRec(base, reference,
                                        doorlib::StoredBytes(record, doorlib::MessageLength(record)));
                ASSERT_TRUE(isam::IsamOK);
                AddKeys(base, reference, record);
                // The match is by number alone: a number that stands in both lists is dropped from
                // both.
                const bool drop = std::any_of(deleted.begin(), deleted.end(),
                                              [&](auto& d) { return d.number == m.number; });
                if (!drop) continue;
                // The keys are built again from the same record, as a key is deleted by its exact
                // bytes and reference. They go before the record, so that no index is left
                // pointing at a deleted one.
                for (std::uint16_t key = 1; key <= doorlib::kMessageIndexes; ++key) {
                    const doorlib::Key bytes = doorlib::MessageKey(key, record);
                    if (!bytes.empty()) isam::BTDeleteKey(base, key, reference, bytes);
                }
                doorlib::DeleteVariableRec(base, reference);
                ASSERT_TRUE(isam::IsamOK);
            }
        });
    }

    // Users named USER 1, USER 2 ... with the last-read words given for conference `conference`;
    // conference `conference` + 1 gets 1000 more than each.
    void MakeUsers(std::uint16_t conference, const std::vector<std::uint16_t>& last_read,
                   std::uint16_t conferences = kUserConferences) {
        WithEngine([&] {
            // The record length in the file follows from the number of conferences, so a smaller
            // count gives shorter user records. The checks below keep the last-read words within
            // that count.
            const std::size_t length = doorlib::UserRecordLength(conferences);
            isam::BTCreateFileBlock("C:\\DATA\\ALLUSERS", static_cast<std::int32_t>(length),
                                    doorlib::kUserIndexes, doorlib::UserIndexKeys());
            isam::IsamFileBlock* users = nullptr;
            isam::BTOpenFileBlock(users, "C:\\DATA\\ALLUSERS", false, false, false, false);
            ASSERT_TRUE(isam::IsamOK);
            for (std::size_t i = 0; i < last_read.size(); ++i) {
                doorlib::UserRecord user{};
                user.name = "USER " + std::to_string(i + 1);
                user.profile = "NEWUSER";
                user.calls = static_cast<std::uint16_t>(i + 3);
                if (conference < conferences) user.conference[conference] = {0x0201, last_read[i]};
                // With conference 2 and last-read words 5 and 10, conference 3 gets 1005 and 1010,
                // which shows whether a change to one conference spilled into its neighbour. The
                // sum is cut to 16 bits: 65000 becomes 464.
                if (conference + 1 < conferences) {
                    user.conference[conference + 1].last_read =
                        static_cast<std::uint16_t>(last_read[i] + 1000);
                }
                std::int32_t reference = 0;
                isam::BTAddRec(users, reference, doorlib::StoredBytes(user, length));
                ASSERT_TRUE(isam::IsamOK);
                for (std::uint16_t key = 1; key <= doorlib::kUserIndexes; ++key) {
                    const doorlib::Key bytes = doorlib::UserKey(key, user);
                    if (!bytes.empty()) isam::BTAddKey(users, key, reference, bytes);
                }
            }
        });
    }

    // The users' records that can be read, in the order of index 1.
    std::vector<doorlib::UserRecord> Users() {
        std::vector<doorlib::UserRecord> all;
        WithEngine([&] {
            isam::IsamFileBlock* users = nullptr;
            isam::BTOpenFileBlock(users, "C:\\DATA\\ALLUSERS", false, false, false, false);
            ASSERT_TRUE(isam::IsamOK);
            // Sized from the file itself, so it fits whatever number of conferences the users were
            // made with.
            std::vector<std::byte> bytes(static_cast<std::size_t>(isam::BTRecordLength(users)));
            std::int32_t reference = 0;
            std::string key;
            isam::BTClearKey(users, 1);
            for (isam::BTNextKey(users, 1, reference, key); isam::IsamOK;
                 isam::BTNextKey(users, 1, reference, key)) {
                isam::BTGetRec(users, reference, bytes, true);
                if (isam::IsamOK) all.push_back(doorlib::RecordFrom<doorlib::UserRecord>(bytes));
                // A record that can't be read is left out, and its error is cleared before the
                // walk goes on. The loop itself ends when BTNextKey finds no further key.
                isam::ClearIsamError();
            }
        });
        return all;
    }

    // One word per readable user in the order of index 1, which need not be the order in which
    // MakeUsers was given them.
    std::vector<std::uint16_t> LastRead(std::uint16_t conference) {
        std::vector<std::uint16_t> words;
        for (const auto& user : Users()) words.push_back(user.conference[conference].last_read);
        return words;
    }

    // The messages in the order of index 1; every key of every index is checked against the
    // keys the message's record gives.
    std::vector<Stored> Messages(std::uint16_t conference, MessageStatusRecord* status = nullptr) {
        std::vector<Stored> all;
        WithEngine([&] {
            isam::IsamFileBlock* base = nullptr;
            isam::BTOpenFileBlock(base, BaseName(conference), false, false, false, false);
            ASSERT_TRUE(isam::IsamOK);
            if (status) isam::BTGetRec(base, 1, doorlib::BufferOf(*status), true);
            // Each entry is index number, record reference and key. The expected ones come from
            // the records reached through index 1, the found ones from walking each index.
            std::set<std::tuple<std::uint16_t, std::int32_t, std::string>> expected, found;
            std::vector<std::byte> bytes(doorlib::kMostVariableRecord);
            std::int32_t reference = 0;
            std::string key;
            isam::BTClearKey(base, 1);
            for (isam::BTNextKey(base, 1, reference, key); isam::IsamOK;
                 isam::BTNextKey(base, 1, reference, key)) {
                std::uint16_t length = 0;
                doorlib::GetVariableRecLen(base, reference, bytes, length);
                // Only the first `length` bytes belong to this message; the rest of the buffer may
                // still hold a longer one read before it.
                const auto record = doorlib::RecordFrom<MessageRecord>(std::span(bytes).first(length));
                EXPECT_EQ(length, doorlib::MessageLength(record));
                all.push_back({record.number, record.reply_to, record.subject.str(),
                               std::string(reinterpret_cast<const char*>(record.text),
                                           record.text_length)});
                for (std::uint16_t k = 1; k <= doorlib::kMessageIndexes; ++k) {
                    const doorlib::Key bytes_k = doorlib::MessageKey(k, record);
                    if (!bytes_k.empty()) expected.insert({k, reference, bytes_k.str()});
                }
            }
            for (std::uint16_t k = 1; k <= doorlib::kMessageIndexes; ++k) {
                isam::BTClearKey(base, k);
                for (isam::BTNextKey(base, k, reference, key); isam::IsamOK;
                     isam::BTNextKey(base, k, reference, key)) {
                    found.insert({k, reference, key});
                }
            }
            // Fails both for a key that is missing and for one left over, such as an old number's
            // key or a key whose record index 1 no longer reaches.
            EXPECT_EQ(found, expected);
        });
        return all;
    }

    struct Result {
        int code;
        std::vector<std::string> console;  // the screen's rows down to the last one written
    };

    static std::vector<std::string> ScreenLines() {
        std::vector<std::string> rows;
        for (int y = 1; y <= video::kRows; ++y) {
            std::string row = video::RowText(y);
            // For a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is
            // erased. Blank rows between written ones stay as empty strings; only those at the end
            // are dropped.
            row.erase(row.find_last_not_of(' ') + 1);
            rows.push_back(row);
        }
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
        return rows;
    }

    // Runs the program inside the test process, with `args` following the program name. The screen
    // is reset first, so the rows returned come from this run alone.
    static Result Run(const std::vector<std::string>& args) {
        video::ResetForTests();
        std::vector<std::string> argv = {"QXRENUM"};
        argv.insert(argv.end(), args.begin(), args.end());
        const int code = rt::RunProgram(argv, [] { QxrenumMain(); });
        return {code, ScreenLines()};
    }

    std::string Log() const { return HostContent("QXRENUM.LOG"); }

    // QXRENUM started as a program of its own in the root of drive C, without a terminal; its
    // standard output goes to the file `output` when one is named.
    pid_t Spawn(std::vector<std::string> args, const std::string& output = {}) const {
        // Found from the place of the test binary, two levels up: a test at build/tests/renum_test
        // starts build/bin/QXRENUM. The path is absolute, so the change of directory below does
        // not affect it.
        const std::filesystem::path program =
            std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "QXRENUM";
        // This is the child's whole environment; nothing is inherited from the test process. The
        // second entry maps drive C to the directory of this test.
        std::vector<std::string> env = {"ORMB_VIDEO=headless", "ORMB_DRIVES=C=" + Host("").string()};
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // Must come before the pointers are taken, since an insertion moves the strings they point
        // into. Both pointer lists end with a null, as posix_spawn requires.
        args.insert(args.begin(), program.string());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Changes the directory in the child only. File actions run in the order they were added,
        // so a relative `output` is opened in the root of the drive.
        posix_spawn_file_actions_addchdir_np(&actions, Host("").c_str());
        if (!output.empty()) {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        pid_t pid = -1;
        // posix_spawn returns the error number itself, 0 on success. The child runs on after this
        // returns, so the caller should pass the pid to Wait before it looks at the files.
        EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0) << argv[0];
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    // The status of the child, once it has ended.
    static int Wait(pid_t pid) {
        // This is the raw status from waitpid, to be taken apart with WIFEXITED and WEXITSTATUS:
        // on Linux an exit code of 2 arrives as 512.
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }

    config::ConfigRecord config_{};
};

}  // namespace ormb::renum::testing
