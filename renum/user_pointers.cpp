#include "renum/user_pointers.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "doorlib/user_record.h"
#include "isam/isam.h"
#include "platform/dos/dos.h"

namespace ormb::renum {
namespace {

constexpr std::uint16_t kNameIndex = 1;

// Where conference c's last-read word sits in a user record.
constexpr std::size_t LastReadOffset(std::uint16_t conference) {
    return offsetof(doorlib::UserRecord, conference) + 4 * std::size_t{conference} +
           offsetof(doorlib::ConferenceWord, last_read);
}

// ALLUSERS open for one conference's words.
class Users {
public:
    Users(Run& run, std::string_view directory, std::uint16_t conference)
        : run_(run), offset_(LastReadOffset(conference)) {
        isam::BTOpenFileBlock(block_, std::string(directory) + "ALLUSERS", false, false, false, false);
        if (!isam::IsamOK) run.Fatal("Unable to open user database");
        const std::int32_t length = isam::BTRecordLength(block_);
        // Records this short hold no pointer for the conference; writing one would spill into
        // the next record.
        if (length >= 0 && offset_ + 2 <= static_cast<std::size_t>(length)) {
            record_.resize(static_cast<std::size_t>(length));
        } else {
            run.log.Write("User database has no last-read pointers for conference " +
                          std::to_string(conference));
        }
    }
    ~Users() {
        isam::BTCloseFileBlock(block_);
        if (!isam::IsamOK) run_.log.Write("Unable to close user database.");
    }
    Users(const Users&) = delete;
    Users& operator=(const Users&) = delete;

    bool HasWords() const { return !record_.empty(); }

    // Every user in key order with the new word the map gives his old one. A walk that fails
    // before the last key is fatal, before any user is changed: those after it would keep their
    // old words.
    std::vector<JournalUser> MappedWords() {
        std::vector<JournalUser> users;
        std::int32_t reference = 0;
        std::string key;
        isam::BTClearKey(block_, kNameIndex);
        for (;;) {
            isam::BTNextKey(block_, kNameIndex, reference, key);
            if (!isam::IsamOK) break;
            isam::BTGetRec(block_, reference, record_, true);
            if (isam::IsamOK) {
                std::uint16_t last_read = 0;
                std::memcpy(&last_read, record_.data() + offset_, sizeof last_read);
                users.push_back({reference, run_.map[last_read]});
            } else {
                // One unreadable user keeps his pointer; the others still get theirs.
                run_.log.Write("Unable to read user record " + std::to_string(reference));
            }
        }
        if (isam::IsamError != isam::kErrNextNone) run_.Fatal(EngineError(" reading user database"));
        isam::ClearIsamError();
        return users;
    }

    void Write(const std::vector<JournalUser>& users) {
        const std::int32_t total = isam::BTUsedKeys(block_, kNameIndex);
        if (!isam::IsamOK) run_.Fatal("Unable to determine number of keys in user database");
        std::size_t done = 0;
        for (const JournalUser& user : users) {
            isam::BTGetRec(block_, user.reference, record_, true);
            if (isam::IsamOK) {
                std::memcpy(record_.data() + offset_, &user.last_read, sizeof user.last_read);
                isam::BTPutRec(block_, user.reference, record_, false);
            }
            if (!isam::IsamOK) run_.Fatal("Unable to modify user record.");
            run_.screen->ShowProgress(kUserBarRow, ++done, static_cast<std::size_t>(total));
        }
    }

private:
    Run& run_;
    std::size_t offset_;
    isam::IsamFileBlock* block_ = nullptr;
    std::vector<std::byte> record_;
};

}  // namespace

void RemapLastRead(Run& run, std::string_view directory, std::uint16_t conference,
                   std::string_view journal_base, const std::function<bool()>& put_in_place) {
    {
        Users users(run, directory, conference);
        Journal journal{conference, {}, {}, true, static_cast<bool>(put_in_place)};
        if (users.HasWords()) journal.users = users.MappedWords();
        // Without the words in the journal a run cut short could not tell which are new, nor
        // that the base's copy is still to be put in place.
        if (WriteJournal(journal_base, journal) != dos::kOk) {
            run.Fatal("Unable to write " + JournalName(journal_base));
        }
        if (put_in_place && !put_in_place()) {
            DeleteJournal(journal_base);
            return;
        }
        if (users.HasWords()) users.Write(journal.users);
    }
    DeleteJournal(journal_base);
}

void FinishLastRead(Run& run, std::string_view directory, const Journal& journal,
                    std::string_view journal_base) {
    {
        Users users(run, directory, journal.conference);
        if (users.HasWords()) users.Write(journal.users);
    }
    DeleteJournal(journal_base);
}

}  // namespace ormb::renum
