// VRNETUSR as a door database: name-and-node records under one index, opened or created in the
// user-database path, with its node entries loaded into a table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorlib/database.h"
#include "doorlib/database_support.h"
#include "doorlib/net_user_record.h"

namespace ormb::doorlib {

class NetUserDatabase : public Database {
public:
    NetUserDatabase() : Database(RecordKind::kFixed) {}

    // Opens VRNETUSR, creating it when it is missing, checks its format and loads the node
    // table; every failure ends the program.
    static std::unique_ptr<NetUserDatabase> Init();
    using Database::Init;

    Key BuildKey(std::uint16_t key, RecordBytes record) override;

    bool Find(std::string_view name, std::int32_t node);
    // Lists the user under the node unless the pair is listed already, the user is the sysop
    // or the user's record keeps the user out. The user is looked up by alias or by name in
    // the door's user database.
    void AddUser(std::string_view name, std::int32_t node, bool by_alias);

    std::uint16_t NodeCount() const { return static_cast<std::uint16_t>(nodes_.size()); }
    const std::vector<NetUserEntry>& Nodes() const { return nodes_; }

private:
    void LoadNodes();

    std::vector<NetUserEntry> nodes_;
    std::optional<HeapCharge> table_charge_;
};

}  // namespace ormb::doorlib
