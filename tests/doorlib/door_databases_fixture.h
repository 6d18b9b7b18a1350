// The installation of the door data's tests with the door's databases: ALLUSERS, ALLFILES and
// VRNETUSR in C:\BBS\DATA\, message bases in C:\BBS\MSGS\, attachments in C:\BBS\ATTACH\, and
// two file areas under C:\FILES\. Conference 0 has no message limit, conference 1 keeps five
// messages and conference 2 uses alias names. The sysop is John Doe.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "doorlib/database.h"
#include "doorlib/record_view.h"
#include "doorlib/user_database.h"
#include "doorlib/user_record.h"
#include "platform/clock/clock.h"
#include "tests/doorlib/door_processes.h"
#include "tests/doorlib/installation_fixture.h"

namespace ormb::doorlib::testing {

class DoorDatabases : public Installation {
protected:
    static constexpr std::uint16_t kConferences = 3;
    static constexpr std::size_t kUserLength = UserRecordLength(kConferences);

    void SetUp() override {
        Installation::SetUp();
        for (const char* dir : {"BBS/MSGS", "BBS/ATTACH", "FILES/A", "FILES/B", "FILES/C"}) {
            std::filesystem::create_directories(Host(dir));
        }
        config_.user_database_path = "C:\\BBS\\DATA\\";
        config_.file_database_path = "C:\\BBS\\DATA\\";
        config_.attachment_path = "C:\\BBS\\ATTACH\\";
        config_.sysop_first_name = "John";
        config_.sysop_last_name = "Doe ";
        config_.safety_mode = 0;
        WriteConfig();
        std::vector<config::ConfDescRecord> conferences;
        for (std::uint16_t n = 0; n < kConferences; ++n) {
            conferences.push_back(config::DefaultConfDescRecord('C', n));
            conferences.back().name = "CONFERENCE " + std::to_string(n);
            conferences.back().message_path = "C:\\BBS\\MSGS\\";
        }
        conferences[1].max_messages = 5;
        conferences[2].toggles |= config::conference_toggle::kAliasNames;
        WriteRecords("BBS/CONFDESC.DAT", conferences);
        std::vector<config::FileAreaRecord> areas(2);
        areas[0].name = "FIRST AREA";
        areas[0].path = "C:\\FILES\\A\\";
        areas[0].alternate_paths[0] = "C:\\FILES\\B\\";
        areas[0].alternate_paths[2] = "C:\\FILES\\C\\";
        areas[1].name = "SECOND AREA";
        WriteRecords("BBS/FILEAREA.DAT", areas);
    }

    // A door that ended early leaves its user database behind.
    void TearDown() override {
        DoorUserDatabase.reset();
        Installation::TearDown();
    }

    // Runs `body` in a door as Door does and expects it to end normally.
    void InDoor(const std::function<void()>& body) const {
        EXPECT_EQ(Door(body), 0) << LastLoggedError("BBS");
    }

    // Runs `body` in a door started in C:\BBS with the engine running and ALLUSERS (created
    // when missing) open as the door's user database; answers the exit code.
    int Door(const std::function<void()>& body) const {
        const bool users = std::filesystem::exists(Host("BBS/DATA/ALLUSERS.DAT"));
        return RunDoor("C:\\BBS", false, false, [&] {
            InitOrmbrinEngine(40000);
            if (!users) {
                isam::BTCreateFileBlock("C:\\BBS\\DATA\\ALLUSERS", kUserLength, kUserIndexes,
                                        UserIndexKeys());
                EXPECT_TRUE(isam::IsamOK) << isam::IsamError;
            }
            DoorUserDatabase = OpenDatabase<UserDatabase>("", "C:\\BBS\\DATA\\ALLUSERS", false);
            ASSERT_TRUE(DoorUserDatabase);
            body();
            DoorUserDatabase.reset();
        });
    }

    // Runs `body` in the doors of nodes 1 to `count` at one moment: each door starts and waits
    // until all have, then all go on together. Answers the nodes' exit codes.
    std::vector<int> AtOnceOnNodes(int count, const std::function<void(int node)>& body) const {
        DoorProcesses nodes;
        for (int node = 1; node <= count; ++node) {
            nodes.Start([this, &nodes, &body, node] {
                ::setenv("QXNODEID", std::to_string(node).c_str(), 1);
                // Lock retries wait for the other nodes in real time.
                clock::UseRealClock();
                return Door([&] {
                    nodes.Tell('R');
                    nodes.Await();
                    body(node);
                });
            });
        }
        for (int started = 0; started < count; ++started) {
            if (nodes.Receive() == 'R') continue;
            ADD_FAILURE() << "only " << started << " of " << count << " nodes started";
            break;
        }
        nodes.Say(count);
        return nodes.Finish();
    }

    // Removes the data, index and dialog files of the file block `name` (a host path).
    void RemoveFileBlock(const std::string& name) const {
        for (const char* extension : {".DAT", ".IX", ".DIA"}) std::filesystem::remove(Host(name + extension));
    }

    static UserRecord NewUser(const std::string& name, const std::string& alias = "") {
        UserRecord user{};
        user.name = name;
        user.profile = "NEWUSER";
        user.alias = alias;
        user.expiration_day = 65535;
        user.message_text = "[" + name.substr(0, 8) + "]";
        return user;
    }

    // Runs a change of the database under its file block lock, as every writer does.
    template <typename Change>
    static void Locked(Database& database, Change change) {
        database.LockFileBlock();
        change();
        database.UnlockFileBlock();
    }

    // Adds the user to the door's user database; answers its reference.
    static std::int32_t AddUser(const UserRecord& user) {
        std::int32_t reference = 0;
        Locked(*DoorUserDatabase, [&] {
            DoorUserDatabase->AddRecAndKeys(reference, StoredBytes(user, kUserLength));
        });
        return reference;
    }

    static UserRecord ReadUser(std::int32_t reference) {
        UserRecord user{};
        DoorUserDatabase->GetRec(reference, BufferOf(user));
        return user;
    }

    // The bytes of records `first`.. of a data file of record length `length`.
    std::string RecordsOf(const std::string& file, std::size_t length, std::size_t first,
                          std::size_t count = 1) const {
        return HostContent(file).substr(first * length, count * length);
    }
};

// Little-endian bytes of a value, for expected file contents.
template <typename T>
std::string LittleEndian(T value) {
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// The header record of a data file: free chain, deleted, allocated, record length, indexes,
// update mark, zeros.
inline std::string DataFileHeader(std::int32_t free, std::int32_t deleted, std::int32_t allocated,
                                  std::int32_t length, std::int32_t indexes) {
    std::string header = LittleEndian(free) + LittleEndian(deleted) + LittleEndian(allocated) +
                         LittleEndian(length) + LittleEndian(indexes);
    header.resize(static_cast<std::size_t>(length), '\0');
    return header;
}

// The header of an empty index of key length n at the start of its slot in row 0.
inline std::string EmptyIndexHeader(int key_length, bool duplicates) {
    return LittleEndian(std::int32_t{-1}) + LittleEndian(std::int32_t{0}) +
           LittleEndian(std::int32_t{0}) + LittleEndian(std::int32_t{62 * key_length + 564}) +
           LittleEndian(std::int32_t{0}) + std::string(1, duplicates ? '\1' : '\0') +
           std::string(1, '\0') + LittleEndian(std::int32_t{0});
}

// Row 0 of a new index file with the indexes given.
inline std::string EmptyIndexRow(const isam::IsamKeyDescr& keys) {
    std::string row;
    for (const auto& k : keys) {
        if (k.key_length == 0) break;
        std::string slot = EmptyIndexHeader(k.key_length, k.duplicates != 0);
        slot.resize(static_cast<std::size_t>(62 * k.key_length + 564), '\0');
        row += slot;
    }
    return row;
}

}  // namespace ormb::doorlib::testing
