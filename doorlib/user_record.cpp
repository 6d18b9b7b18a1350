#include "doorlib/user_record.h"

#include "doorlib/key_forms.h"
#include "doorlib/record_view.h"

namespace ormb::doorlib {

isam::IsamKeyDescr UserIndexKeys() { return IndexKeys({{19, 0}, {27, 0}, {2, 1}, {19, 0}}); }

Key UserKey(std::uint16_t key, const UserRecord& user) {
    switch (key) {
        case 1:
            return LastNameFirstKey(user.name.view());
        case 2:
            return PackNameKey(8, user.profile.view()) + LastNameFirstKey(user.name.view());
        case 3:
            return WordToKey(user.expiration_day);
        default:
            return user.alias.empty() ? Key() : NameKey(user.alias.view());
    }
}

}  // namespace ormb::doorlib
