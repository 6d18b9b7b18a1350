/*
 * Builds the new configuration record from one old binary record whose layout depends on its
 * release family. Each field is described by four byte offsets, one per family, and OldFields
 * picks the column, so the filling code is mostly the same for all families. ConvertConfig runs
 * the steps: load the old record, start from defaults, lay the old values over them, write
 * DOOR.DAT and MAKEORMB.DAT, then hand over to the profile, conference and file area conversions.
 * The result stays in the shared Upgrade() state, also when an existing MAKEORMB.DAT is loaded
 * instead.
 */
#include "upgrade/config_conversion.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "config/records/door_state.h"
#include "config/records/record_file.h"
#include "platform/dos/dos.h"
#include "upgrade/old_files.h"
#include "upgrade/profile_conversion.h"
#include "upgrade/screens.h"
#include "upgrade/utilities.h"

namespace ormb::upgrade {

namespace {

constexpr std::size_t kFamilies = 4;
// No real offset is negative, so -1 can mark a missing field. Offsets count bytes from the start
// of the record, and the order of the columns must match the values of ConfigFamily, which are
// used as the index.
constexpr int kNo = -1;
// Old offsets by family: v1.00, the v1.03 family, the v1.12 family, v2.x; kNo where the
// family has no such field.
using From = std::array<int, kFamilies>;

constexpr std::array<std::size_t, kFamilies> kOldSizes = {3928, 4442, 5325, 11769};
// Bits 2, 3, 9 and 17 start out set. Bits 2 and 3 are then replaced from the old record in each
// family and bit 9 in v2.x alone; bit 17 has no entry in kOptionSources and stays set.
constexpr std::uint32_t kUpgradeOptionFlags = 0x0002020C;
constexpr std::size_t kMostFileAreas = 26;
constexpr std::uint16_t kConferences = 26;

// Links one bit number of option_flags to the old byte that decides it. Bits 5 and 18 both come
// from byte 11693 of v2.x. A bit with no entry, or with kNo for the family, keeps its starting
// value.
struct OptionSource {
    int bit;
    From from;
};
// clang-format off
constexpr OptionSource kOptionSources[] = {
    {0, {kNo, kNo, kNo, 11706}},      {1, {3917, 4131, 5210, 11685}},
    {2, {3922, 4136, 5215, 11689}},   {3, {3923, 4137, 5216, 11690}},
    {4, {3927, 4141, 5220, 11691}},   {5, {kNo, kNo, kNo, 11693}},
    {6, {kNo, kNo, kNo, 11694}},      {7, {kNo, kNo, kNo, 11695}},
    {8, {kNo, kNo, kNo, 11699}},      {9, {kNo, kNo, kNo, 11700}},
    {11, {kNo, kNo, kNo, 11702}},     {12, {kNo, kNo, kNo, 11703}},
    {13, {kNo, kNo, kNo, 11707}},     {18, {kNo, kNo, kNo, 11693}},
    {20, {3921, 4135, 5214, 11688}},
};
// clang-format on

struct SpeedCode {
    std::uint16_t bits_per_second;
    std::uint8_t code;
    // A speed marked here is accepted from a v2.x record and ignored in an older one.
    bool release_2_only;
};
constexpr SpeedCode kSpeedCodes[] = {
    {300, config::kSpeed300, false},     {1200, config::kSpeed1200, false},
    {2400, config::kSpeed2400, false},   {4800, config::kSpeed4800, false},
    {9600, config::kSpeed9600, false},   {14400, config::kSpeed14400, false},
    {19200, config::kSpeed19200, false}, {38400, config::kSpeed38400, true},
    {57600, config::kSpeed57600, true},
};

// Copies fields of one old record into the new configuration.
class OldFields {
public:
    // The record is held by reference and must outlive this object.
    OldFields(const OldRecord& old, ConfigFamily family)
        : old_(old), column_(static_cast<std::size_t>(family)) {}

    bool Has(const From& from) const { return from[column_] != kNo; }
    // Ask Has first unless the field has an offset in each family: kNo cast to std::size_t becomes
    // the largest possible offset.
    std::size_t At(const From& from) const { return static_cast<std::size_t>(from[column_]); }

    template <std::size_t N>
    void Str(PString<N>& to, const From& from) const {
        // Where the family lacks the field, the target keeps the default it already holds.
        if (Has(from)) to = old_.Str(At(from), N);
    }
    // The old byte or word, or `keep` where the family has none.
    std::uint8_t Byte(const From& from, std::uint8_t keep) const {
        return Has(from) ? old_.Byte(At(from)) : keep;
    }
    std::uint16_t Word(const From& from, std::uint16_t keep) const {
        return Has(from) ? old_.Word(At(from)) : keep;
    }
    // `value` with `mask` set or cleared by whether the old byte is not 0.
    template <typename T>
    T Bit(T value, T mask, const From& from) const {
        // A missing source leaves the bit as it was, which is not the same as clearing it.
        // Otherwise one bit changes and the rest stay: 0x0C with mask 0x08 and an old byte of 0
        // gives 0x04. The casts are needed because arithmetic on a std::uint8_t is done in int.
        if (!Has(from)) return value;
        return old_.Byte(At(from)) != 0 ? static_cast<T>(value | mask)
                                        : static_cast<T>(value & ~mask);
    }
    // The release 1 switches: 0 when the old byte is set, else 1.
    std::uint8_t Inverted(const From& from) const { return old_.Byte(At(from)) != 0 ? 0 : 1; }

private:
    const OldRecord& old_;
    std::size_t column_;
};

void SetMenuItem(config::MenuBlock& menu, std::size_t item, std::string_view text,
                 char letter = 0) {
    // Items count from 1, so item 0 would index outside the block. A letter of 0 means that the
    // default key of the item stays.
    menu.description[item - 1] = text;
    if (letter != 0) menu.letter[item - 1] = letter;
}

// The speed must match exactly. 38400 from a release 1 record passes over its table entry and
// gives the fallback, as does a number that is not in the table.
std::uint8_t SpeedCodeOf(std::uint16_t bits_per_second, bool release_2, std::uint8_t fallback) {
    for (const SpeedCode& speed : kSpeedCodes) {
        if (speed.bits_per_second == bits_per_second && (release_2 || !speed.release_2_only)) {
            return speed.code;
        }
    }
    return fallback;
}

// Types 0 and 1 keep their number and all higher ones become 2, so 7 gives 2.
std::uint8_t NetworkTypeOf(std::uint8_t old) { return old <= 1 ? old : 2; }

// The modem must already hold its defaults, since they are passed as the values to keep where a
// family has no such field. Fields set to a constant here are the same for all families, whatever
// the old record says.
void FillModem(config::MdmRecord& modem, const OldFields& f, ConfigFamily family,
               std::uint16_t old_speed) {
    const bool release_2 = family == ConfigFamily::k2x;
    modem.init_speed = SpeedCodeOf(old_speed, release_2, modem.init_speed);
    modem.port = f.Byte({3855, 4063, 5144, 11626}, modem.port);
    modem.irq = f.Byte({kNo, kNo, kNo, 11625}, modem.irq);
    modem.carrier_wait_seconds = f.Byte({3861, 4069, 5150, 11630}, modem.carrier_wait_seconds);
    // The two flags are set one after the other in the same byte, and each call leaves the other's
    // bit alone. The two oldest families have neither switch and keep both defaults.
    modem.port_flags =
        f.Bit(modem.port_flags, std::uint8_t{config::port_flag::kLockDte}, {kNo, kNo, 5221, 11692});
    modem.port_flags =
        f.Bit(modem.port_flags, std::uint8_t{config::port_flag::kCtsRts}, {kNo, kNo, 5264, 11696});
    modem.fifo_trigger = 4;
    modem.base_address = f.Word({kNo, kNo, kNo, 11635}, modem.base_address);
    modem.answer_delay_ms = f.Word({kNo, 4074, 5155, 11641}, modem.answer_delay_ms);
    modem.hangup_dtr_ms = 2500;
    modem.prelog_delay_ms = f.Word({kNo, kNo, 5193, 11671}, modem.prelog_delay_ms);
    modem.result_wait_ms = 1000;
    modem.command_delay_ms = f.Word({kNo, 4072, 5153, 11639}, modem.command_delay_ms);
    // v2.x stores these two values directly. The older families store the opposite switch, so an
    // old byte of 1 gives 0 and an old byte of 0 gives 1.
    if (release_2) {
        modem.ring_detection = f.Byte({kNo, kNo, kNo, 1087}, modem.ring_detection);
        modem.connect_detection = f.Byte({kNo, kNo, kNo, 1088}, modem.connect_detection);
    } else {
        modem.ring_detection = f.Inverted({3910, 4124, 5203, kNo});
        modem.connect_detection = f.Inverted({3911, 4125, 5204, kNo});
    }
    modem.ring_result = "RING";
    modem.answer_command = "ATA";
    f.Str(modem.reset_command, {24, 24, 24, 6});
    f.Str(modem.on_hook_command, {kNo, kNo, 88, 70});
    f.Str(modem.off_hook_command, {kNo, kNo, 67, 49});
    modem.error_correction = "MNP|ARQ|LAP";
    f.Str(modem.init_command, {151, 334, 531, 298});
    // The texts follow the order of kSpeedCodes, with the bare CONNECT in the place of 300.
    // Raising kModemSpeedCount above nine would leave null pointers at the end of this array, so
    // the two must change together.
    const char* results[config::kModemSpeedCount] = {"CONNECT", "1200",  "2400",  "4800", "9600",
                                                     "14400",   "19200", "38400", "57600"};
    for (std::size_t k = 0; k < config::kModemSpeedCount; ++k)
        modem.connect_results[k] = results[k];
}

// Release 3 letters of two built-in protocols are taken by "*" upward.
void FreeBuiltInProtocolLetters(config::ExternalProtocolTable& protocols) {
    for (std::size_t k = 1; k <= config::kProtocolCount; ++k) {
        char& letter = protocols.letter[k - 1];
        // Each slot has its own replacement, so two renamed protocols cannot get the same letter.
        // Slot 1 gives character 42, the asterisk, and slot 3 gives 44, a comma.
        if (letter == 'K' || letter == 'Z') letter = static_cast<char>(41 + k);
    }
}

// One zero state byte per hook and per external door; an old DOOR.DAT here stays as it is.
void WriteDoorStates(const config::ConfigRecord& config) {
    // The path and door_count come from the new configuration, which must be filled before this
    // call. A failure is reported as not converted and does not stop the upgrade.
    const std::string name = config.node_info_path.str() + "DOOR.DAT";
    if (IsOldFile(name)) {
        ShowMessageAndWait(OldFileText(name));
        NotConverted("DOOR.DAT");
        return;
    }
    const std::vector<std::uint8_t> states(config::kHookCount + config.door_count, 0);
    // The record size is the length of the whole block, so writing record 0 stores all the state
    // bytes at once.
    config::RecordFile file(static_cast<std::uint32_t>(states.size()));
    if (file.Create(name) != 0 || file.Write(0, states.data()) != 0 || file.Close() != 0) {
        NotConverted("DOOR.DAT");
    }
}

// MAKEORMB.DAT of the current directory over the program's configuration.
bool LoadNewConfig(config::ConfigRecord& config) {
    // The file is one record as large as the structure, so the layout of ConfigRecord is the file
    // format. A file that cannot be opened and one that cannot be read both give false.
    config::RecordFile file(sizeof config);
    return file.Open("MAKEORMB.DAT", dos::mode::kRead | dos::mode::kDenyNone) == 0 &&
           file.ReadRecord(0, config) == 0;
}

// An existing file is never replaced. Unlike trouble with DOOR.DAT, a false result here ends the
// configuration step, because ConvertConfig returns at once.
bool WriteNewConfig(const config::ConfigRecord& config) {
    if (IsOldFile("MAKEORMB.DAT")) {
        ShowMessageAndWait(OldFileText("MAKEORMB.DAT"));
        return false;
    }
    config::RecordFile file(sizeof config);
    if (file.Create("MAKEORMB.DAT") != 0) {
        ShowMessageAndWait("Trouble resetting new MAKEORMB.DAT");
        return false;
    }
    if (file.WriteRecord(0, config) != 0) {
        // The file is closed before the message, which waits for the user.
        file.Close();
        ShowMessageAndWait("Trouble writing to new MAKEORMB.DAT file");
        return false;
    }
    return file.Close() == 0;
}

}  // namespace

std::size_t OldConfigSize(ConfigFamily family) {
    return kOldSizes[static_cast<std::size_t>(family)];
}

bool LoadOldConfig(OldRecord& record, std::size_t size) {
    // The zero fill matters when the file is shorter than size: the read count is not examined,
    // and bytes the file does not supply read as 0 later.
    record = OldRecord(std::vector<std::uint8_t>(size, 0));
    const std::string name = WithBackslash(Upgrade().config_path) + "CONFIGQX.BBS";
    dos::Handle handle = dos::kNoHandle;
    if (dos::Open(name, dos::mode::kRead | dos::mode::kDenyNone, handle) != dos::kOk) {
        ShowMessageAndWait("Trouble openning old CONFIGQX.BBS");
        return false;
    }
    std::uint32_t done = 0;
    const std::uint16_t status =
        dos::Read(handle, record.data(), static_cast<std::uint32_t>(size), done);
    // Closing comes before the status check so that the handle is released after a failed read as
    // well.
    dos::Close(handle);
    if (status != dos::kOk) {
        ShowMessageAndWait("Trouble reading old CONFIGQX.BBS");
        return false;
    }
    return true;
}

config::ConfigRecord UpgradeDefaultConfig() {
    // Drives count from 0, so drive 2 becomes the letter C for the default record.
    config::ConfigRecord c =
        config::DefaultConfigRecord(static_cast<char>('A' + dos::CurrentDrive()));
    c.version = "3.00 ";
    c.option_flags = kUpgradeOptionFlags;
    config::MenuBlock& messages = c.menus[config::kMessageMenu];
    // Calls without a letter change the description and keep the default key; items 11, 7 and 8
    // below get a new key as well.
    SetMenuItem(messages, 1, "[Q]....Quit to the main menu");
    SetMenuItem(messages, 4, "[S]............Scan messages");
    SetMenuItem(messages, 11, "[N].................DOS hook", 'N');
    config::MenuBlock& files = c.menus[config::kFileMenu];
    SetMenuItem(files, 6, "[N]......New files since [N]");
    SetMenuItem(files, 7, "[T]..............Text search", 'T');
    SetMenuItem(files, 8, "[S]....Stats on up/downloads", 'S');
    SetMenuItem(c.menus[config::kSysopMenu], 1, "[Q]....Quit to the main menu");
    return c;
}

// Expects c to hold the defaults already and old to have the size of its family. Values without an
// old source are either left as they are or set to a fixed value here.
void FillConfigFromOld(config::ConfigRecord& c, const OldRecord& old, ConfigFamily family) {
    const OldFields f(old, family);
    const bool release_2 = family == ConfigFamily::k2x;
    // File and directory names are added directly, so this path has to end in a backslash.
    const std::string home = CurrentDirectory();

    c.file_database_path = home + "DATA\\";
    c.user_database_path = home + "DATA\\";
    c.node_info_path = home;
    c.attachment_path = home + "ATTACH\\";
    f.Str(c.sysop_first_name, {35, 35, 35, 17});
    f.Str(c.sysop_last_name, {51, 51, 51, 33});
    f.Str(c.first_call_date, {67, 67, 109, 91});
    f.Str(c.bbs_name, {120, 120, 317, 144});
    const From new_user_level = {3866, 4080, 5161, 11645};
    // The old level number becomes part of a name: level 50 gives QX50.
    c.new_user_profile = "QX" + std::to_string(old.Word(f.At(new_user_level)));
    // The older families get 2 here whatever the default record holds, unlike the fields that pass
    // their own value as the one to keep.
    c.video_type = f.Byte({kNo, kNo, kNo, 1089}, 2);
    c.bbs_type = f.Byte({3860, 4068, 5149, 1090}, c.bbs_type);
    c.network_type = release_2 ? NetworkTypeOf(old.Byte(4207)) : 0;
    c.safety_mode = f.Byte({kNo, kNo, kNo, 4208}, c.safety_mode);
    c.screen_blanker = 1;
    // The table is copied byte for byte, which relies on v2.x having the same layout as the new
    // one. The size check keeps the copy inside the old record; a record too short for it leaves
    // the default table and its letters untouched.
    if (release_2 && old.size() >= 11177 + sizeof c.protocols) {
        std::memcpy(&c.protocols, old.data() + 11177, sizeof c.protocols);
        FreeBuiltInProtocolLetters(c.protocols);
    }
    c.overlay_extra_k = f.Byte({kNo, kNo, kNo, 11624}, c.overlay_extra_k);
    c.node_id = f.Byte({kNo, kNo, kNo, 11627}, 1);
    c.password_attempts = f.Byte({kNo, kNo, kNo, 11629}, 5);
    c.lines_per_page = f.Byte({3870, 4084, 5165, 11649}, c.lines_per_page);
    c.door_count = f.Word({kNo, kNo, kNo, 11631}, c.door_count);
    // FILEAREA.DAT gets one record per area of the old table's 26.
    const From file_areas = {3892, 4106, 5187, 11665};
    // The low byte alone is used and then limited to 26: 0x0105 gives 5, and 200 gives 26. The
    // template argument is needed because the two values differ in type.
    c.file_area_count = static_cast<std::uint16_t>(
        std::min<std::size_t>(old.Word(f.At(file_areas)) & 0xFF, kMostFileAreas));
    c.conference_count = kConferences;
    // Only v1.00 takes its count from the old record, and only within 1 to 1000. A 0 or 2000 there
    // leaves the 26 set above, as for the other families.
    if (family == ConfigFamily::k100) {
        const std::uint16_t conferences = old.Word(3890);
        if (conferences >= 1 && conferences <= 1000) c.conference_count = conferences;
    }
    c.carried_805 = f.Word({3868, 4082, 5163, 11647}, c.carried_805);
    // Bits are changed one at a time on top of the starting flags, so those without a source in
    // this family come through unchanged.
    for (const OptionSource& option : kOptionSources) {
        c.option_flags = f.Bit(c.option_flags, config::OptionFlags{1} << option.bit, option.from);
    }
    f.Str(c.date_format, {kNo, kNo, kNo, 11727});
    f.Str(c.time_format, {kNo, kNo, kNo, 11748});
    c.active_conferences.Clear();
    // Conferences 0 to 31 are made active whatever conference_count says.
    for (std::size_t i = 0; i < 32; ++i) c.active_conferences.Set(i);
    c.flex_idle_minutes = 5;
    c.flex_force_time = 18 * 3600;
    c.default_extension = "ZIP";
    c.change_phone = 0;
    c.change_alias = 1;
    c.change_birthdate = 1;
    FillModem(c.modem, f, family, old.Word(f.At({3864, 4078, 5159, 11643})));
}

bool ConvertConfig(ConfigFamily family) {
    UpgradeState& state = Upgrade();
    // Without a conversion the later database steps still need a configuration, so the existing
    // file is loaded into the shared state and nothing is written.
    if (!state.convert_config) {
        if (!LoadNewConfig(state.config)) ShowFatalMessage("MAKEORMB.DAT was not found");
        return true;
    }
    ShowProgress("Makeormb", 0, 4, 0, 10);
    OldRecord old;
    if (!LoadOldConfig(old, OldConfigSize(family))) {
        ShowFatalMessage("Unable to load old CONFIGQX.BBS");
    }
    // The defaults must come first: FillConfigFromOld leaves many fields alone and would otherwise
    // keep what state.config held before.
    state.config = UpgradeDefaultConfig();
    FillConfigFromOld(state.config, old, family);
    // The old door levels are read before DOOR.DAT is written: the old file may be that one.
    const std::vector<std::uint16_t> door_levels = ReadOldDoorLevels(old, family);
    WriteDoorStates(state.config);
    // When this fails, no profiles, conferences or file areas are written, though DOOR.DAT may
    // already be there.
    if (!WriteNewConfig(state.config)) return false;
    ShowProgress("Makeormb", 1, 4, 2, 10);
    // These steps read the old record again for what the configuration does not hold. The door
    // levels are passed in because DOOR.DAT may have been rewritten by now.
    WriteSecurityLevels(old, family, door_levels);
    WriteConferenceDescriptions(old, family, state.config);
    WriteFileAreas(old, family, state.config);
    ShowProgress("Makeormb", 4, 4, 3, 10);
    return true;
}

}  // namespace ormb::upgrade
