// What the upgrade knows during its one pass: the old release, where the old files lie, what to
// convert, the new master configuration and the totals NODEINFO.DAT receives.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/records/config_record.h"
#include "platform/dos/dos.h"

namespace ormb::upgrade {

// The release code of the old installation.
enum Release : std::uint8_t {
    kV100 = 0,
    kV103SW = 1,
    kV110 = 2,
    kV111 = 3,
    kV112 = 4,
    kV113 = 5,
    kSampleRun = 6,
    kV2x = 7,
};

// The families whose configuration records share one layout.
enum class ConfigFamily : std::uint8_t { k100, k103, k112, k2x };
ConfigFamily ConfigFamilyOf(std::uint8_t release);

// The layouts of the old user and file lists.
enum class ListLayout : std::uint8_t { kA, kB, kC };
ListLayout ListLayoutOf(std::uint8_t release);

// The layouts of the release 1 message files.
enum class MessageLayout : std::uint8_t { kA, kB };
MessageLayout MessageLayoutOf(std::uint8_t release);

// What the progress display shows, so that a bar is drawn again only when its cells or its
// percentage change.
struct ProgressShown {
    bool known = false;          // false: the next progress draws everything
    std::string item;            // the item name drawn, padded or cut to 14 columns
    std::array<int, 2> cells{};  // the item bar and the overall bar; 0: empty, no percentage
    std::array<long, 2> percent{};
};

struct UpgradeState {
    std::uint8_t release = kV100;
    std::string config_path;  // directories, up to 67 characters
    std::string user_path;
    std::string file_path;
    std::string message_path;
    std::string user_file = "USERINFO.DAT";
    std::string file_list = "FILEINFO.DAT";
    std::string message_file = "MSGINFO.DAT ";  // the blank is part of its screen line
    bool convert_config = true;
    bool convert_users = true;
    bool convert_files = true;
    bool convert_messages = true;
    bool engine_ready = false;
    std::int32_t user_total = 0;
    std::int32_t file_total = 0;
    std::int32_t message_total = 0;
    std::array<std::uint16_t, 26> message_counters{};  // the last number given in A to Z
    config::ConfigRecord config{};
    std::vector<dos::FileIdentity> old_files;  // the old installation's files, never written
    std::vector<std::string> not_converted;    // what the completion note names, in order
    ProgressShown progress;
};

// The one state of the program.
UpgradeState& Upgrade();
// A fresh state, as at program start.
void ResetUpgradeState();

// Picks the release and the old file names that go with it.
void SetRelease(std::uint8_t release);

// Notes a part of the installation ("Users", "DOOR.DAT") that was not converted, or not whole;
// the completion note names it and the program ends with code 1.
void NotConverted(std::string_view what);

}  // namespace ormb::upgrade
