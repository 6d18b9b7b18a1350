/*
 * Describes the single index of the network user records and builds its keys, name part first,
 * node last.
 */
#include "doorlib/net_user_record.h"

#include "doorlib/key_forms.h"
#include "doorlib/record_view.h"

namespace ormb::doorlib {

isam::IsamKeyDescr NetUserIndexKeys() { return IndexKeys({{kNetUserKeyLength, 0}}); }

Key NetUserKey(std::string_view name, std::int32_t node) {
    return NameKey(name) + LongToKey(node);
}

}  // namespace ormb::doorlib
