// Mail notices to users logged in to a NetWare server: a broadcast to each of the user's
// connections, through the shell's bindery and message services. Without a shell nothing is
// sent.
#pragma once

#include <cstdint>
#include <string_view>

namespace ormb::doorlib {

// Whether a shell with a logged-in object answered at program start.
extern bool NetPresent;

// A count byte and the connection numbers, as the shell returns them.
struct ConnectionList {
    std::uint8_t count = 0;
    std::uint8_t numbers[255] = {};
};
static_assert(sizeof(ConnectionList) == 256);

// True when the shell reports a bindery access level for an object logged in.
bool NetShellPresent();
// Keeps NetShellPresent in NetPresent.
void InitNetNoticeUnit();
// The server's maximum number of connections.
std::uint16_t ServerMaxConnections();
// The connections of the bindery object `name` (at most 47 characters) of type `type`.
void GetObjectConnections(std::string_view name, std::int16_t type, ConnectionList& list);
// The first connection of user `name` numbered from `low` to `high`; 0 when none.
std::uint8_t FindUserConnection(std::uint8_t low, std::uint8_t high, std::string_view name);
// Sends the message (at most 55 characters) to the connections listed.
void SendBroadcast(std::string_view message, const ConnectionList& connections);
// Sends the message to every connection of the user with that login name (at most 8
// characters).
void SendNetNotice(std::string_view login, std::string_view message);

}  // namespace ormb::doorlib
