// ALLUSERS as a door database: fixed-length user records under four indexes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "doorlib/database.h"
#include "doorlib/user_record.h"

namespace ormb::doorlib {

class UserDatabase : public Database {
public:
    UserDatabase() : Database(RecordKind::kFixed) {}
    Key BuildKey(std::uint16_t key, RecordBytes record) override;
};

// The user database the door opened; the mail and network-user routines look users up in it.
extern std::unique_ptr<UserDatabase> DoorUserDatabase;

// Rewrites the user found by the record's name key; nothing is written when the name is not in
// the database.
void PutUserRecord(UserDatabase& users, std::int32_t reference, RecordBytes record);

// Finds the user called `name`: by alias (index 4) or by name (index 1), each with the key its
// index is built with.
bool FindUserByName(UserDatabase& users, bool by_alias, std::string_view name,
                    std::int32_t& reference);

}  // namespace ormb::doorlib
