/*
 * Keeps the database of users by network node, and a table in memory of the nodes themselves. Init
 * creates the file when it is missing, opens it, checks its format and has LoadNodes fill the
 * table from the keys whose name starts with "*". AddUser writes to the file and leaves the table
 * as it was loaded. It also needs DoorUserDatabase to be open, to look up whether the user may be
 * entered.
 */
#include "doorlib/net_user_database.h"

#include "doorlib/database_support.h"
#include "doorlib/door_data.h"
#include "doorlib/fatal_error.h"
#include "doorlib/key_forms.h"
#include "doorlib/record_view.h"
#include "doorlib/text_utils.h"
#include "doorlib/user_database.h"
#include "doorlib/utilities.h"

namespace ormb::doorlib {
namespace {

constexpr std::size_t kMostNodes = 2000;
constexpr std::size_t kNameKeyLength = 19;

[[noreturn]] void EngineFailure(std::string_view what, std::string_view name) {
    const std::uint16_t error = isam::IsamError;
    FatalError(isam::IsamErrorText(error) + " (" + std::to_string(error) + "): " +
               std::string(what) + std::string(name));
}

// The bytes of the key from `at` on, at most `count`; none when the key ends before.
std::string_view KeyPart(std::string_view key, std::size_t at, std::size_t count) {
    // substr throws when `at` lies beyond the end, so a short key gives an empty part, whose
    // missing bytes KeyToLong reads as 0.
    return at < key.size() ? key.substr(at, count) : std::string_view();
}

// One packed byte holds one whole character, its top six bits: "*" is 2Ah - 20h = 0Ah, so the
// first byte is enough. An empty key gives false.
bool IsNodeKey(const std::string& key) { return UnpackNameKey(key.substr(0, 1)).starts_with('*'); }

std::string SysopName() {
    return UpperStr(Trim(ConfigRecord->sysop_first_name.str() + " " +
                         ConfigRecord->sysop_last_name.str()));
}

}  // namespace

std::unique_ptr<NetUserDatabase> NetUserDatabase::Init() {
    const std::string name = ConfigRecord->user_database_path.str() + "VRNETUSR";
    // Tested and created where it is opened, so a relative path names one file.
    const std::string kept = CurrentDirectory();
    ChangeDirectory(StartDirectory);
    MakeFileBlockOnce(name, [&] {
        isam::BTCreateFileBlock(name, sizeof(NetUserRecord), 1, NetUserIndexKeys());
        if (!isam::IsamOK) EngineFailure("Error creating ", name);
    });
    ChangeDirectory(kept);
    auto users = OpenDatabase<NetUserDatabase>(StartDirectory, name,
                                               ConfigRecord->safety_mode == 2);
    if (!users) EngineFailure("Error opening ", name);
    // Checked before LoadNodes, which cuts the keys at fixed places: 19 bytes of name, then 4 of
    // node number.
    if (isam::BTRecordLength(users->FileBlock()) != sizeof(NetUserRecord) ||
        users->Indexes() != 1 || isam::BTKeyLength(users->FileBlock(), 1) != kNetUserKeyLength) {
        FatalError("Invalid format of VRNETUSR.DAT - please use later version of this program!");
    }
    users->LoadNodes();
    return users;
}

void NetUserDatabase::LoadNodes() {
    const Key first = NetUserKey("*", 0);
    std::int32_t reference = 0;
    std::string key = first.str();
    // The first pass only counts, so that the table can be charged and sized in one step; the
    // second fills it. Names that start with "*" share their first six key bits and lie together
    // in the index, so the count stops at the first other key.
    std::size_t count = 0;
    for (bool found = SearchKey(1, reference, key); found && IsNodeKey(key);
         found = NextKey(1, reference, key)) {
        if (++count > kMostNodes) FatalError("Maximum number of network nodes exceeded");
    }
    if (count != 0) {
        table_charge_.emplace(static_cast<std::int32_t>(count * sizeof(NetUserEntry)));
    }
    nodes_.assign(count, NetUserEntry{});
    key = first;
    bool found = SearchKey(1, reference, key);
    for (NetUserEntry& entry : nodes_) {
        // If the index ends sooner than in the first pass, the remaining entries stay blank.
        if (!found) break;
        // 19 bytes unpack to 152 div 6 = 25 characters, and dropping the "*" leaves 24: "*EAST"
        // gives "EAST" and 20 blanks.
        entry.name = UnpackNameKey(key.substr(0, kNameKeyLength)).substr(1, 25);
        entry.node = KeyToLong(KeyPart(key, kNameKeyLength, 4));
        found = NextKey(1, reference, key);
    }
}

// The key number is ignored because the file has a single index.
Key NetUserDatabase::BuildKey(std::uint16_t, RecordBytes record) {
    const auto user = RecordFrom<NetUserRecord>(record);
    return NetUserKey(user.name.view(), user.node);
}

bool NetUserDatabase::Find(std::string_view name, std::int32_t node) {
    std::int32_t reference = 0;
    return FindKey(1, reference, NetUserKey(name, node));
}

void NetUserDatabase::AddUser(std::string_view name, std::int32_t node, bool by_alias) {
    const std::string_view cut = name.substr(0, 25);
    // The sysop is not entered. SysopName is in upper case and the comparison is exact, so the
    // name must come in upper case to match.
    if (cut == SysopName()) return;
    if (!DoorUserDatabase) {
        FatalError("Unexpected call to NetUserDatabase.AddUser - please report to ZEP");
    }
    // The lock covers both the search and the adding; without it two nodes could each find the
    // name missing and both add it.
    LockFileBlock();
    if (!Find(name, node)) {
        std::int32_t reference = 0;
        // A name without a user record is still entered; a user who is found and has the flag
        // kUserNotNetworked is left out, with the lock released first.
        if (FindUserByName(*DoorUserDatabase, by_alias, name, reference)) {
            const HeapCharge charge(sizeof(UserRecord));
            UserRecord user{};
            DoorUserDatabase->GetRec(reference, BufferOf(user));
            if ((user.flags & kUserNotNetworked) != 0) return UnlockFileBlock();
        }
        NetUserRecord record{};
        record.name = cut;
        record.node = node;
        AddRecAndKeys(reference, StoredBytes(record));
    }
    UnlockFileBlock();
}

}  // namespace ormb::doorlib
