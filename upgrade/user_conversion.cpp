/*
 * Turns the old user list into a new ALLUSERS database with one record and up to four index keys
 * per user. ReadOldList feeds each old record to a convert step, which uses a table of field
 * offsets for the layout to build the new record and its keys, and then to a take step, which adds
 * them through the engine. Convert runs on a worker thread and so touches neither the engine nor
 * the shared state; take does both on the calling thread. Whatever keeps the list from being
 * carried over whole is noted as "Users".
 */
#include "upgrade/user_conversion.h"

#include <array>
#include <cstring>

#include "isam/isam.h"
#include "platform/clock/dates.h"
#include "upgrade/added_keys.h"
#include "upgrade/database_engine.h"
#include "upgrade/old_files.h"
#include "upgrade/old_list.h"
#include "upgrade/screens.h"
#include "upgrade/utilities.h"

namespace ormb::upgrade {

namespace {

enum class Number : std::uint8_t { kWord, kReal, kLong };
struct NumberField {
    int at;
    Number kind;
};

// Where a layout keeps a user's fields. Dates are texts in layouts A and B and longint day
// numbers from 1600 in layout C.
struct UserLayout {
    // The length of one old record in bytes; the other numbers are byte offsets into it, with kNo
    // for a field the layout lacks.
    std::size_t size;
    bool long_mark;  // the in-use mark is a longint
    int name, text1, text2, last_call, last_call_time, date2, date3, text3, date4, date4_long,
        text4, letters, level;
    std::array<int, 4> counters;
    int byte1, byte2, byte3;
    std::array<NumberField, 4> numbers;  // 5 to 8
    int date5;
    std::array<int, 4> switches;  // -1: none
};

constexpr int kNo = -1;
constexpr std::string_view kUsers = "Users";
// clang-format off
constexpr std::array<UserLayout, 3> kLayouts = {{
    {247, false, 2, 40, 71, 86, kNo, 101, 107, 116, 129, kNo, 138, kNo, 181, {183, 185, 191, 193},
     201, 203, 206,
     {{{207, Number::kWord}, {209, Number::kReal}, {187, Number::kWord}, {189, Number::kWord}}},
     215, {224, 204, 205, kNo}},
    {282, true, 4, 42, 73, 88, kNo, 103, 109, 118, 131, kNo, 140, kNo, 183, {185, 187, 189, 191},
     199, 209, 212,
     {{{213, Number::kWord}, {215, Number::kReal}, {201, Number::kLong}, {205, Number::kLong}}},
     221, {230, 210, 211, kNo}},
    {258, true, 4, 42, 73, 208, 212, 220, 224, 88, 200, 204, 101, 117, 228, {230, 232, 234, 236},
     199, 145, 144,
     {{{238, Number::kLong}, {242, Number::kLong}, {246, Number::kLong}, {250, Number::kLong}}},
     216, {254, 255, 256, 257}},
}};
// clang-format on

constexpr std::uint16_t kUserSwitchFlags[] = {0x0004, 0x0008, 0x0010};
// Layout C stores the 0x0002 flag as a switch of its own, so its list begins one flag earlier. In
// A and B that flag is given to every user through kUserFlagsRelease1.
constexpr std::uint16_t kUserSwitchFlagsC[] = {0x0002, 0x0004, 0x0008, 0x0010};
constexpr std::uint16_t kUserFlagsAlways = 0x0040 | 0x0080;
constexpr std::uint16_t kUserFlagsRelease1 = 0x0002;

// The offset must not be kNo, which would become a huge index. Fields that some layouts lack are
// therefore read only in the branch of a layout that has them.
std::size_t At(int offset) { return static_cast<std::size_t>(offset); }

std::int32_t NumberOf(const OldRecord& old, const NumberField& field) {
    // The same number is a word, a real or a longint depending on the layout; all come out as 32
    // bits.
    switch (field.kind) {
        case Number::kWord: return old.Integer(At(field.at));
        case Number::kReal: return old.RealAsLong(At(field.at));
        case Number::kLong: break;
    }
    return old.Long(At(field.at));
}

bool InUse(const OldRecord& old, const UserLayout& layout) {
    // Zero at the start of the record marks a user in use; anything else makes the record one to
    // skip.
    return layout.long_mark ? old.Long(0) == 0 : old.Word(0) == 0;
}

// A day of either form; an empty text is no date.
std::uint16_t DayOf(const OldRecord& old, int at, bool text) {
    if (text) {
        const std::string_view date = old.Str(At(at), 8);
        return date.empty() ? clock::kNoDate : DayFromOldText(date);
    }
    return DayFrom1600(old.Long(At(at)));
}

void PutWord(doorlib::UserRecord& user, std::size_t at, std::uint16_t value) {
    // Writes by byte offset into the record; the offset plus the value's size must stay within it.
    // Copying bytes also works where the offset is not aligned.
    std::memcpy(reinterpret_cast<std::byte*>(&user) + at, &value, sizeof value);
}
void PutLong(doorlib::UserRecord& user, std::size_t at, std::int32_t value) {
    std::memcpy(reinterpret_cast<std::byte*>(&user) + at, &value, sizeof value);
}

// The conference count the record length follows, held to what a record can hold.
std::uint16_t ConferenceCount() {
    const std::uint16_t n = Upgrade().config.conference_count;
    // A count outside the range becomes 26, not the nearest limit, so 0 and a too large number end
    // alike.
    return n >= 1 && n <= doorlib::kMostConferences ? n : 26;
}

// A user of the old list as it is added: its record, of which the first `length` bytes are
// stored, and its keys.
struct UserToAdd {
    bool in_use = false;
    std::size_t length = 0;
    std::array<doorlib::Key, doorlib::kUserIndexes> keys;  // indexes 1 to 4
    std::array<std::byte, sizeof(doorlib::UserRecord)> stored;

    void Set(const doorlib::UserRecord& user, std::size_t record_length) {
        in_use = true;
        length = record_length;
        // The length must not exceed the size of UserRecord. Bytes of `stored` after it stay
        // unset, which is why only the first `length` are handed to the engine.
        std::memcpy(stored.data(), &user, length);
        for (std::uint16_t key = 1; key <= doorlib::kUserIndexes; ++key) {
            keys[key - 1] = doorlib::UserKey(key, user);
        }
    }
};

// False when the user could not be added whole.
bool AddUserRecord(isam::IsamFileBlock* block, AddedKeys& names, const UserToAdd& user) {
    std::int32_t record = 0;
    const doorlib::Key& name_key = user.keys[0];
    // The index is searched only when the name may already be there, which spares a lookup for
    // most new names. A name really found means a duplicate: the first user stays, this one is
    // passed over, and that is no failure.
    if (names.MayHold(name_key)) {
        isam::BTFindKey(block, 1, record, name_key);
        if (isam::IsamOK) return true;
    }
    // The record goes in first because it yields the record number that every key points to.
    isam::BTAddRec(block, record, std::span(user.stored).first(user.length));
    if (!isam::IsamOK) return false;
    // Noted before the key is added, so the name is looked up next time even if adding the key
    // fails.
    names.Tried(name_key);
    isam::BTAddKey(block, 1, record, name_key);
    bool whole = isam::IsamOK;
    for (std::uint16_t key = 2; key <= doorlib::kUserIndexes; ++key) {
        const doorlib::Key& k = user.keys[key - 1];
        // A user without a value for this index is simply absent from it.
        if (k.empty()) continue;
        isam::BTAddKey(block, key, record, k);
        // One failed key does not stop the others; the user stays reachable through those that
        // went in, and the result is false.
        whole = whole && isam::IsamOK;
    }
    return whole;
}

}  // namespace

doorlib::UserRecord UserFromOld(const OldRecord& old, ListLayout which) {
    const UserLayout& l = kLayouts[static_cast<std::size_t>(which)];
    const bool text_dates = which != ListLayout::kC;
    // Starts from zeros, so what the old record has no source for stays 0 or empty.
    doorlib::UserRecord u{};
    u.name = old.Str(At(l.name), 37);
    MakeUpperCase(u.name);
    u.city = old.Str(At(l.text1), 30);
    u.upgrade_text = old.Str(At(l.text2), 14);
    MakeUpperCase(u.upgrade_text);
    u.phone = old.Str(At(l.text3), 12);
    u.computer = old.Str(At(l.text4), 15);
    // The old level becomes the name of a profile: level 50 gives "QX50".
    u.profile = "QX" + std::to_string(old.Word(At(l.level)));
    u.settings[0] = 0;
    u.settings[1] = old.Byte(At(l.byte3));
    u.settings[2] = old.Byte(At(l.byte2));
    u.settings[3] = 1;
    u.settings[4] = 1;
    u.settings[5] = old.Byte(At(l.byte1));
    if (text_dates) {
        // Date and time share one text: characters 0 to 7 are the date, 8 is skipped and 9 to 13
        // are the time. The size test keeps substr from throwing on a text that ends before
        // position 9.
        const std::string_view last_call = old.Str(At(l.last_call), 14);
        u.last_call_day = DayFromOldText(last_call.substr(0, 8));
        u.last_call_time = SecondsFromOldText(last_call.size() > 9 ? last_call.substr(9, 5) : "");
        u.first_call_day = DayFromOldText(old.Str(At(l.date2), 5));
    } else {
        u.last_call_day = DayFrom1600(old.Long(At(l.last_call)));
        u.last_call_time = old.Long(At(l.last_call_time));
        u.first_call_day = DayFrom1600(old.Long(At(l.date2)));
        u.last_new_scan_long = old.Long(At(l.date4_long));
    }
    u.last_new_scan_day = DayOf(old, l.date4, text_dates);
    if (text_dates) {
        // With n = 0 this still sets one whole byte, the bits 0 to 7.
        SetAllBits(u.upgrade_conferences, 0);
    } else {
        for (char c : old.Str(At(l.letters), 26)) {
            // 'A' sets bit 0 and 'C' bit 2. The cast keeps characters above 127 from turning
            // negative where char is signed; those below 'A' do give a negative number, which
            // SetMaskBit ignores.
            SetMaskBit(u.upgrade_conferences, static_cast<unsigned char>(c) - long{'A'});
        }
    }
    u.expiration_day = DayOf(old, l.date5, text_dates);
    u.memo_day = u.expiration_day;
    u.birth_day = DayOf(old, l.date3, text_dates);
    // A layout A user whose first switch alone is on ends with 0x0040 + 0x0080 + 0x0002 + 0x0004 =
    // 0x00C6.
    std::uint16_t flags = kUserFlagsAlways | (text_dates ? kUserFlagsRelease1 : 0);
    const std::uint16_t* switch_flags = text_dates ? kUserSwitchFlags : kUserSwitchFlagsC;
    // Stops at the first kNo, so a missing switch must stand last in its row. This also keeps i
    // within kUserSwitchFlags, which has only three entries.
    for (std::size_t i = 0; i < l.switches.size() && l.switches[i] != kNo; ++i) {
        if (old.Byte(At(l.switches[i])) != 0) flags |= switch_flags[i];
    }
    u.flags = flags;
    u.uploads = old.Word(At(l.counters[0]));
    u.downloads = old.Word(At(l.counters[1]));
    u.calls = old.Word(At(l.counters[2]));
    PutWord(u, 824, old.Word(At(l.counters[3])));
    PutLong(u, 826, NumberOf(old, l.numbers[0]));
    u.bytes_today = NumberOf(old, l.numbers[1]);
    u.uploaded = NumberOf(old, l.numbers[2]);
    u.downloaded = NumberOf(old, l.numbers[3]);
    return u;
}

void ConvertUserDatabase(std::uint8_t release, const std::string& old_file) {
    if (!OpenDatabaseEngine()) return NotConverted(kUsers);
    UpgradeState& s = Upgrade();
    const std::string name = s.config.user_database_path.str() + "ALLUSERS";
    std::string old_name;
    // Creating the block would replace it, so a target that belongs to the old installation is
    // refused before anything is made.
    if (IsOldFileBlock(name, old_name)) {
        ShowMessageAndWait(OldFileText(old_name));
        return NotConverted(kUsers);
    }
    const std::size_t length = doorlib::UserRecordLength(ConferenceCount());
    isam::BTCreateFileBlock(name, static_cast<std::int32_t>(length), doorlib::kUserIndexes,
                            doorlib::UserIndexKeys());
    isam::IsamFileBlock* block = nullptr;
    // Opened only if the creation succeeded; the test below then covers both calls, as IsamOK
    // tells of the latest one.
    if (isam::IsamOK) isam::BTOpenFileBlock(block, name, false, false, false, false);
    if (!isam::IsamOK) {
        ShowMessageAndWait("Unable to create User Database. " + std::to_string(isam::IsamError));
        return NotConverted(kUsers);
    }
    const ListLayout layout = ListLayoutOf(release);
    const UserLayout& l = kLayouts[static_cast<std::size_t>(layout)];
    // ALLUSERS was made anew: it holds only the names this run adds.
    AddedKeys names(true);
    // Made ahead on the list's worker thread; the adds stay with the engine on this one.
    const auto convert = [&l, layout, length](const OldRecord& old, UserToAdd& user) {
        user.in_use = InUse(old, l);
        if (user.in_use) user.Set(UserFromOld(old, layout), length);
    };
    const auto take = [&](const UserToAdd& user) {
        // An unused record is passed over as a success and is not counted.
        if (!user.in_use) return true;
        ++s.user_total;
        return AddUserRecord(block, names, user);
    };
    const bool whole = ReadOldList<UserToAdd>(old_file, l.size, "Users", 6, convert, take);
    // Closed before the last test, so a failure while closing also marks the users as not
    // converted.
    isam::BTCloseFileBlock(block);
    if (!whole || !isam::IsamOK) NotConverted(kUsers);
}

}  // namespace ormb::upgrade
