#include "renum/user_pointers.h"

#include <cstring>
#include <string>
#include <vector>

#include "doorlib/user_record.h"
#include "isam/isam.h"

namespace ormb::renum {
namespace {

constexpr std::uint16_t kNameIndex = 1;

// Where conference c's last-read word sits in a user record.
constexpr std::size_t LastReadOffset(std::uint16_t conference) {
    return offsetof(doorlib::UserRecord, conference) + 4 * std::size_t{conference} +
           offsetof(doorlib::ConferenceWord, last_read);
}

}  // namespace

void RemapLastRead(Run& run, std::string_view directory, std::uint16_t conference) {
    isam::IsamFileBlock* users = nullptr;
    isam::BTOpenFileBlock(users, std::string(directory) + "ALLUSERS", false, false, false, false);
    if (!isam::IsamOK) run.Fatal("Unable to open user database");
    const std::int32_t total = isam::BTUsedKeys(users, kNameIndex);
    if (!isam::IsamOK) run.Fatal("Unable to determine number of keys in user database");
    const std::int32_t length = isam::BTRecordLength(users);
    const std::size_t offset = LastReadOffset(conference);
    if (length < 0 || offset + 2 > static_cast<std::size_t>(length)) {
        // Records this short hold no pointer for the conference; writing one would spill into
        // the next record.
        run.log.Write("User database has no last-read pointers for conference " +
                      std::to_string(conference));
    } else {
        std::vector<std::byte> record(static_cast<std::size_t>(length));
        std::int32_t reference = 0;
        std::string key;
        std::int32_t done = 0;
        isam::BTClearKey(users, kNameIndex);
        for (;;) {
            isam::BTNextKey(users, kNameIndex, reference, key);
            if (!isam::IsamOK) break;
            ++done;
            isam::BTGetRec(users, reference, record, true);
            if (isam::IsamOK) {
                std::uint16_t last_read = 0;
                std::memcpy(&last_read, record.data() + offset, sizeof last_read);
                last_read = run.map[last_read];
                std::memcpy(record.data() + offset, &last_read, sizeof last_read);
                isam::BTPutRec(users, reference, record, false);
                if (!isam::IsamOK) run.Fatal("Unable to modify user record.");
            } else {
                // One unreadable user keeps his pointer; the others still get theirs.
                run.log.Write("Unable to read user record " + std::to_string(reference));
            }
            run.screen->ShowProgress(kUserBarRow, static_cast<std::size_t>(done),
                                     static_cast<std::size_t>(total));
        }
    }
    isam::BTCloseFileBlock(users);
    if (!isam::IsamOK) run.log.Write("Unable to close user database.");
}

}  // namespace ormb::renum
