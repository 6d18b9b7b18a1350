/*
 * Describes the four user indexes and derives their keys from a record; the key lengths given here
 * and the bytes UserKey builds must agree.
 */
#include "doorlib/user_record.h"

#include "doorlib/key_forms.h"
#include "doorlib/record_view.h"

namespace ormb::doorlib {

// Index 2 has 27 bytes: 8 for the packed profile, then the 19 of the name key.
isam::IsamKeyDescr UserIndexKeys() { return IndexKeys({{19, 0}, {27, 0}, {2, 1}, {19, 0}}); }

Key UserKey(std::uint16_t key, const UserRecord& user) {
    // Built in the one key it answers, as the file keys.
    Key bytes;
    switch (key) {
        case 1:
            AddLastNameFirstKey(bytes, user.name.view());
            break;
        case 2:
            AddPackedName(bytes, 8, user.profile.view());
            AddLastNameFirstKey(bytes, user.name.view());
            break;
        case 3:
            AddWordKey(bytes, user.expiration_day);
            break;
        default:
            // Without an alias the key stays empty.
            if (!user.alias.empty()) AddNameKey(bytes, user.alias.view());
            break;
    }
    return bytes;
}

}  // namespace ormb::doorlib
