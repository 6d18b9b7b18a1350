/*
 * Ties user records to their index keys: whole records go through UserKey, while a search by name
 * builds one key itself, in a form that must match UserKey's for that index.
 */
#include "doorlib/user_database.h"

#include "doorlib/database_support.h"
#include "doorlib/key_forms.h"
#include "doorlib/record_view.h"

namespace ormb::doorlib {

std::unique_ptr<UserDatabase> DoorUserDatabase;

namespace {
constexpr std::uint16_t kNameIndex = 1;
constexpr std::uint16_t kAliasIndex = 4;
}  // namespace

Key UserDatabase::BuildKey(std::uint16_t key, RecordBytes record) {
    // UserKey takes any number outside 1 to 3 as the alias index, so the number is checked first.
    CheckKeyNumber("UserDatabase", key, kUserIndexes);
    return UserKey(key, RecordFrom<UserRecord>(record));
}

void PutUserRecord(UserDatabase& users, std::int32_t reference, RecordBytes record) {
    users.PutRec(reference, kNameIndex, record);
}

bool FindUserByName(UserDatabase& users, bool by_alias, std::string_view name,
                    std::int32_t& reference) {
    if (by_alias) return users.FindKey(kAliasIndex, reference, NameKey(name));
    return users.FindKey(kNameIndex, reference, LastNameFirstKey(name));
}

}  // namespace ormb::doorlib
