// The network user database screen: the users and nodes of VRNETUSR in key order, with find,
// add and delete, a plain list and a report of duplicate names and of each node's users.
#pragma once

#include <cstdint>
#include <string>

#include "doorlib/net_user_database.h"

namespace ormb::maint {

void NetworkUserDatabaseScreen();
// Asks for a name and a node and adds the pair; the new record is left in `added`.
bool AddNetUser(doorlib::NetUserDatabase& users, doorlib::NetUserRecord& added);
void WriteNetUserList(doorlib::NetUserDatabase& users);
void WriteNetUserReport(doorlib::NetUserDatabase& users);
// The name of the node with that number in the node table, "<unknown>" when there is none.
std::string NodeNameOf(const doorlib::NetUserDatabase& users, std::int32_t node);

}  // namespace ormb::maint
