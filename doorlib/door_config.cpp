/*
 * Loads the door's settings from "key = value" text files into the shared DoorConfig and writes
 * them back in the same form. A read first fills the short names from the conference file, then
 * parses the main file and, if asked, a node file on top of it, so later lines override earlier
 * ones. Lines go through ParseSetting, which stores simple values itself and hands the structured
 * ones to their own parsers. Bad structured values mostly end the program with the line's place,
 * while unknown keys only bring a warning. ConfigRecord and ConfDescFile must be ready before a
 * read or a write.
 */
#include "doorlib/door_config.h"

#include <cstdio>
#include <memory>

#include "config/records/conf_desc_record.h"
#include "config/records/file_area_record.h"
#include "doorlib/config_readers.h"
#include "doorlib/door_data.h"
#include "doorlib/fatal_error.h"
#include "doorlib/text_utils.h"
#include "platform/dos/dos.h"
#include "platform/dos/rtfile.h"
#include "platform/runtime/heap.h"

namespace ormb::doorlib {


namespace {

// Only for the look of the written file; the parser trims the blanks around key and value.
constexpr std::size_t kKeyWidth = 15;
constexpr std::size_t kMaxLine = 255;
// The most conference records read in one pass; ReadDefaultShortNames goes lower when the heap
// budget is short.
constexpr std::uint16_t kConferenceBlock = 109;
constexpr char kConfigName[] = "VARNOK.CFG";
constexpr char kTemporaryName[] = "VARNOK.$$$";

// Packer slots filled so far by PACKER lines, plus one (1 to 7).
std::size_t packer_counter = 1;

std::uint16_t ConferenceCount() {
    return ConfigRecord->conference_count;
}

// Where a line of a file is, for the error texts.
struct LinePlace {
    // A view of the caller's file name, so a LinePlace must not outlive the parse of that file.
    std::string_view file;
    int line;
    std::string Text() const { return IntToStr(line) + " of " + std::string(file); }
};

// The words of a text separated by runs of blanks and commas.
std::vector<std::string> Numbers(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    // The added blank ends the last word, which would otherwise never be pushed. "1200, 100,50"
    // gives "1200", "100" and "50"; the comma and blank together yield no empty word.
    for (char c : std::string(text) + " ") {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// A number left out reads as 0, which ParseMaxBaudLine relies on to refuse an incomplete line.
std::int32_t NumberAt(const std::vector<std::string>& numbers, std::size_t i) {
    return i < numbers.size() ? StrToInt(numbers[i]) : 0;
}

// Splits a command into its program (first word, upper case) and its parameters; false when
// it does not hold two words.
bool SplitCommand(std::string_view field, PString<8>& program, PString<40>& parameters) {
    const std::string command = Trim(field);
    if (WordOf(command, 2).empty()) return false;
    program = UpperStr(WordOf(command, 1));
    // The trim above put the program at position 0, so the first blank or tab found is the one
    // that ends it: "PKZIP -es !" leaves "-es !" as parameters.
    parameters = Trim(std::string_view(command).substr(command.find_first_of(" \t")));
    return true;
}

void ParsePackerLine(std::string_view value, const LinePlace& place) {
    // Once the slots are full, further PACKER lines are ignored without being checked.
    if (packer_counter > kPackerCount) return;
    if (value.empty()) FatalError("Invalid packer record in line " + place.Text());
    PackerEntry& entry = DoorConfig.packers[packer_counter - 1];
    entry.letter = UpperStr(value.substr(0, 1))[0];
    if (entry.letter == 'Q') FatalError("Invalid packer letter in line " + place.Text());
    // Compares only with slots filled by earlier PACKER lines. On the first line the counter is 1
    // and nothing is compared, so its letter may repeat one of the built-in defaults still in the
    // table.
    for (std::size_t slot = 0; slot + 1 < packer_counter; ++slot) {
        if (DoorConfig.packers[slot].letter == entry.letter) {
            FatalError("Duplicate packer letter in line " + place.Text());
        }
    }
    // Letter, description, extension, pack command, unpack command. "Z , PKZIP , ZIP , PKZIP -es !
    // , PKUNZIP -o !" puts " PKZIP -es ! " in field 3. Missing fields stay empty and make
    // SplitCommand fail; text after a fifth comma is dropped, so a command cannot contain a comma.
    std::vector<std::string> fields(5);
    std::size_t field = 0;
    for (char c : value) {
        if (c == ',') {
            ++field;
        } else if (field < fields.size()) {
            fields[field] += c;
        }
    }
    entry.description = Trim(fields[1]);
    entry.extension = UpperStr(Trim(fields[2]));
    if (!SplitCommand(fields[3], entry.packer, entry.packer_parameters)) {
        FatalError("Invalid packer record in line " + place.Text());
    }
    if (!SplitCommand(fields[4], entry.unpacker, entry.unpacker_parameters)) {
        FatalError("Invalid unpacker record in line " + place.Text());
    }
    ++packer_counter;
    // Empties all slots after the one just filled, so the first PACKER line replaces the whole
    // default list instead of mixing with it. Without any PACKER line the defaults stay.
    for (std::size_t slot = packer_counter; slot <= kPackerCount; ++slot) {
        DoorConfig.packers[slot - 1].letter = 0;
    }
}

void ParseMaxBaudLine(std::string_view value, const LinePlace& place) {
    const auto numbers = Numbers(value);
    const auto speed = static_cast<std::uint16_t>(NumberAt(numbers, 0));
    const auto max_packet = static_cast<std::uint16_t>(NumberAt(numbers, 1));
    const auto max_conferences = static_cast<std::uint16_t>(NumberAt(numbers, 2));
    if (max_packet == 0 || max_conferences == 0) {
        FatalError("Invalid MAXBAUD setting in line " + place.Text());
    }
    // Walks down from the top to the last slot whose speed is not above the given one. Slot 0 is
    // never tested, so it takes any speed too low for the others.
    std::size_t slot = kSpeedCount - 1;
    while (slot > 0 && kSlotSpeeds[slot] > speed) --slot;
    DoorConfig.max_baud[slot] = {max_packet, max_conferences};
}

void ParseShortNameLine(std::string_view value, const LinePlace& place) {
    const std::size_t comma = value.find(',');
    if (comma == std::string_view::npos) {
        FatalError("Invalid short name setting in line " + place.Text());
    }
    const std::string number = Trim(value.substr(0, comma));
    // Only a missing comma is fatal; a conference that is not a number or is out of range is
    // skipped. With 50 conferences, 0 to 49 are accepted.
    if (!IsNumber(number)) return;
    const std::int32_t conference = StrToInt(number);
    if (conference < 0 || conference >= ConferenceCount()) return;
    // ReadDefaultShortNames must have sized the list to the conference count before this index is
    // valid. The text is cut to ten characters before StripChars, the reverse of DefaultShortName.
    DoorConfig.short_names[static_cast<std::size_t>(conference)] =
        StripChars(value.substr(comma + 1, 10));
}

void ParseNoBullLine(std::string_view value) {
    for (NoBullEntry& entry : DoorConfig.no_bull) {
        // Bulletin 0 marks a free entry. The line takes the first free one, and is ignored when
        // none is left.
        if (entry.bulletin != 0) continue;
        const auto numbers = Numbers(value);
        entry.conference = static_cast<std::uint16_t>(NumberAt(numbers, 0));
        entry.bulletin = static_cast<std::uint16_t>(NumberAt(numbers, 1));
        config::ConfDescRecord conference;
        ReadConfDesc(entry.conference, conference);
        // The path is used as stored, without adding a separator. Bulletin 4 gives names ending in
        // BULL4.BBS and BULL4.SCR.
        const std::string base = conference.bulletin_path.str() + "BULL" + IntToStr(entry.bulletin);
        ExcludedBulletins.push_back(base + ".BBS");
        ExcludedBulletins.push_back(base + ".SCR");
        return;
    }
}

void SetFlag(std::uint16_t mask, bool on) {
    DoorConfig.flags =
        static_cast<std::uint16_t>(on ? DoorConfig.flags | mask : DoorConfig.flags & ~mask);
}

struct FlagKey {
    std::string_view key;
    std::uint16_t mask;
};
// Serves both ParseSetting and ConfigLines, so one new row makes a flag both readable and written.
constexpr FlagKey kFlagKeys[] = {{"BULLETINS", door_flag::kBulletins},
                                 {"NEWS", door_flag::kNews},
                                 {"FILES", door_flag::kFiles},
                                 {"DETAILDL", door_flag::kDetailDl},
                                 {"CHECKDUPES", door_flag::kCheckDupes}};

// Keys are compared exactly, so they must be in upper case in the file: "city" ends in the
// warning. For flags, a value starting with Y or y switches on, and anything else, even an empty
// value, switches off.
void ParseSetting(const std::string& key, const std::string& value, const LinePlace& place) {
    const bool numeric = IsNumber(value);
    const std::int32_t number = StrToInt(value);
    const bool yes = !value.empty() && UpperStr(value.substr(0, 1)) == "Y";
    for (const FlagKey& flag : kFlagKeys) {
        if (key == flag.key) return SetFlag(flag.mask, yes);
    }
    if (key == "ID") {
        DoorConfig.id = StripChars(UpperStr(value.substr(0, 8)));
    } else if (key == "CITY") {
        DoorConfig.city = value;
    } else if (key == "PHONE") {
        DoorConfig.phone = value;
    } else if (key == "LOCAL") {
        DoorConfig.local_directory = value;
    } else if (key == "WORK") {
        DoorConfig.work_directory = value;
    } else if (key == "PACKER") {
        ParsePackerLine(value, place);
    } else if (key == "PROPELLER") {
        DoorConfig.propeller = static_cast<std::uint8_t>(number);
    } else if (key == "SAVEPACKET") {
        DoorConfig.save_packets = static_cast<std::uint8_t>(number);
    } else if (key == "PRESCANAREA") {
        // Only the form is checked here; CheckPrescanArea tests the area itself once the whole
        // file is read.
        if (!numeric) FatalError("PRESCANAREA must define a Ormbrin file area number");
        DoorConfig.prescan_area = static_cast<std::uint16_t>(number);
    } else if (key == "MAXBAUD") {
        ParseMaxBaudLine(value, place);
    } else if (key == "SHORTNAME") {
        ParseShortNameLine(value, place);
    } else if (key == "NOBULL") {
        ParseNoBullLine(value);
    } else {
        // The file name is a view without a guaranteed closing zero, hence the explicit length.
        std::printf("WARNING!  Unknown config option \"%s\" in %.*s line %d\n", key.c_str(),
                    static_cast<int>(place.file.size()), place.file.data(), place.line);
        std::fflush(stdout);
    }
}

// Runs after the last line of a file, so PRESCANAREA and SAVEPACKET may come in either order. It
// also runs for the main file before the node file is read, so a PRESCANAREA in the node file
// comes too late for a SAVEPACKET in the main one.
void CheckPrescanArea(std::string_view name) {
    const std::uint16_t area = DoorConfig.prescan_area;
    if (area > ConfigRecord->file_area_count) {
        // An area beyond the configured count is switched off quietly, for example 12 with 10
        // areas; this becomes fatal below when packets are to be saved.
        DoorConfig.prescan_area = 0;
    } else if (area != 0) {
        config::FileAreaRecord record;
        ReadFileArea(area, record);
        if (record.name.empty() || record.path.empty()) {
            FatalError("Must specify valid file area in PRESCANAREA option in " +
                       std::string(name));
        }
    }
    if (DoorConfig.prescan_area == 0 && DoorConfig.save_packets != 0) {
        FatalError("Must specify PRESCANAREA if SAVEPACKET enabled in " + std::string(name));
    }
}

// Fills the list with the names that hold unless a SHORTNAME line overrides them. It gives up one
// record of buffer at a time until the reservation fits, and ends the program if not even one
// does.
void ReadDefaultShortNames() {
    const std::uint16_t count = ConferenceCount();
    DoorConfig.short_names.assign(count, PString<10>{});
    std::uint16_t block = kConferenceBlock;
    while (block > 0 && !rt::HeapReserve(block * sizeof(config::ConfDescRecord))) --block;
    if (block == 0) FatalError("Insufficient memory to continue");
    const auto buffer = std::make_unique<config::ConfDescRecord[]>(block);
    ConfDescFile.Seek(0);
    for (std::uint16_t first = 0; first < count;) {
        const std::uint16_t got = ConfDescFile.ReadSome(buffer.get(), block);
        if (IoErr()) {
            // The reservation is released by hand on both ways out, with the same block size that
            // was reserved.
            rt::HeapRelease(block * sizeof(config::ConfDescRecord));
            IoFatal("reading CONFDESC.DAT");
        }
        // The file may hold fewer records than the count. Without this the loop would not end; the
        // remaining names stay empty.
        if (got == 0) break;
        // The last pass can bring more records than are wanted: with 150 conferences and full
        // blocks of 109, the second pass stores only 41.
        for (std::uint16_t i = 0; i < got && first + i < count; ++i) {
            DoorConfig.short_names[first + i] = DefaultShortName(buffer[i].name.view());
        }
        first = static_cast<std::uint16_t>(first + got);
    }
    rt::HeapRelease(block * sizeof(config::ConfDescRecord));
}

// The reader splits at the first "=", so a value may itself contain one.
std::string KeyLine(std::string_view key, std::string_view value) {
    return PadRight(key, kKeyWidth) + " = " + std::string(value);
}

// Writes values in the form the parsers accept. The order of the PACKER lines matters, since it
// decides their slots on the next read.
std::vector<std::string> ConfigLines() {
    const DoorConfigRecord& c = DoorConfig;
    std::vector<std::string> lines = {KeyLine("ID", c.id.view()), KeyLine("CITY", c.city.view()),
                                      KeyLine("PHONE", c.phone.view()),
                                      KeyLine("LOCAL", c.local_directory.view()),
                                      KeyLine("WORK", c.work_directory.view())};
    for (const PackerEntry& p : c.packers) {
        // Letter 0 marks an unused slot.
        if (p.letter == 0) continue;
        lines.push_back(KeyLine("PACKER", std::string(1, p.letter) + " , " + p.description.str() +
                                              " , " + p.extension.str() + " , " + p.packer.str() +
                                              " " + p.packer_parameters.str() + " , " +
                                              p.unpacker.str() + " " +
                                              p.unpacker_parameters.str()));
    }
    for (const FlagKey& flag : kFlagKeys) {
        lines.push_back(
            KeyLine(flag.key, std::string(1, YesNoChar((c.flags & flag.mask) != 0))));
    }
    lines.push_back(KeyLine("PROPELLER", IntToStr(c.propeller)));
    lines.push_back(KeyLine("PRESCANAREA", IntToStr(c.prescan_area)));
    lines.push_back(KeyLine("SAVEPACKET", IntToStr(c.save_packets)));
    for (std::size_t slot = 0; slot < kSpeedCount; ++slot) {
        lines.push_back(KeyLine("MAXBAUD", IntToStr(kSlotSpeeds[slot]) + "," +
                                               IntToStr(c.max_baud[slot].max_packet) + "," +
                                               IntToStr(c.max_baud[slot].max_conferences)));
    }
    for (std::uint16_t n = 0; n < c.short_names.size(); ++n) {
        if (!ConfigRecord->active_conferences.Test(n)) continue;
        config::ConfDescRecord conference;
        ReadConfDesc(n, conference);
        // A name equal to the default is left out, because the next read derives it again from the
        // conference name; a later renaming of the conference then carries through.
        if (c.short_names[n].view() == DefaultShortName(conference.name.view())) continue;
        lines.push_back(KeyLine("SHORTNAME", IntToStr(n) + "," + c.short_names[n].str()));
    }
    for (const NoBullEntry& entry : c.no_bull) {
        if (entry.bulletin == 0) continue;
        lines.push_back(
            KeyLine("NOBULL", IntToStr(entry.conference) + "," + IntToStr(entry.bulletin)));
    }
    return lines;
}

}  // namespace

PackerEntry MakePacker(char letter, std::string_view description, std::string_view extension,
                       std::string_view packer, std::string_view packer_parameters,
                       std::string_view unpacker, std::string_view unpacker_parameters) {
    PackerEntry entry;
    entry.letter = letter;
    entry.description = description;
    entry.extension = extension;
    entry.packer = packer;
    entry.packer_parameters = packer_parameters;
    entry.unpacker = unpacker;
    entry.unpacker_parameters = unpacker_parameters;
    return entry;
}

// A field added to PackerEntry must be added here too, or entries that differ only in it compare
// equal.
bool PackerEntry::operator==(const PackerEntry& other) const {
    return letter == other.letter && description.view() == other.description.view() &&
           extension.view() == other.extension.view() && packer.view() == other.packer.view() &&
           packer_parameters.view() == other.packer_parameters.view() &&
           unpacker.view() == other.unpacker.view() &&
           unpacker_parameters.view() == other.unpacker_parameters.view();
}

bool DoorConfigRecord::operator==(const DoorConfigRecord& other) const {
    // The sizes must match before the loop may index both lists.
    if (short_names.size() != other.short_names.size()) return false;
    for (std::size_t i = 0; i < short_names.size(); ++i) {
        if (short_names[i].view() != other.short_names[i].view()) return false;
    }
    return id.view() == other.id.view() && city.view() == other.city.view() &&
           phone.view() == other.phone.view() &&
           local_directory.view() == other.local_directory.view() &&
           work_directory.view() == other.work_directory.view() && packers == other.packers &&
           flags == other.flags && propeller == other.propeller &&
           prescan_area == other.prescan_area && save_packets == other.save_packets &&
           max_baud == other.max_baud && no_bull == other.no_bull;
}

// The settings in force for keys the files do not mention. The short names are not set here; they
// come from ReadDefaultShortNames.
DoorConfigRecord DefaultDoorConfig() {
    DoorConfigRecord c;
    c.id = "VARNOK";
    c.city = "Unknown";
    c.phone = "Unknown";
    c.packers[0] = MakePacker('Z', "PKZIP", "ZIP", "PKZIP", "-es !", "PKUNZIP", "-o !");
    c.packers[1] = MakePacker('A', "PKPAK", "ARC", "PKPAK", "-a !", "PKUNPAK", "-r !");
    c.packers[2] = MakePacker('L', "LHA", "LZH", "LHA", "a -m !", "LHA", "e -m !");
    c.packers[3] = MakePacker('J', "ARJ", "ARJ", "ARJ", "a !", "ARJ", "e -y !");
    c.flags = 0x17;
    c.propeller = 1;
    // Largest packet and most conferences for each speed slot, in the order of kSlotSpeeds.
    c.max_baud = {{{1000, 200},
                   {100, 100},
                   {200, 100},
                   {400, 200},
                   {800, 200},
                   {1000, 200},
                   {1000, 200},
                   {1000, 200},
                   {1000, 200},
                   {1000, 200}}};
    return c;
}

DoorConfigRecord DoorConfig = DefaultDoorConfig();
std::vector<std::string> ExcludedBulletins;

// NOBULL lines only append to the list, so it is emptied here; DoorConfig is left as it is.
void InitDoorConfigUnit() {
    ExcludedBulletins.clear();
}

std::string DefaultShortName(std::string_view conference_name) {
    // Stripping comes before the cut, so removed characters do not use up any of the ten places.
    return StripChars(conference_name).substr(0, 10);
}

void ReadDoorConfig(bool required, bool node_file) {
    ReadDefaultShortNames();
    // Reset once for both files: PACKER lines in the node file are added after those of the main
    // file and may not repeat their letters.
    packer_counter = 1;
    ParseDoorConfigFile(kConfigName, required);
    if (node_file) ParseDoorConfigFile(WorkDirectory + "VRNODE.CFG", false);
}

// An optional file that cannot be opened changes nothing and also skips the prescan check.
void ParseDoorConfigFile(std::string_view name, bool required) {
    dos::TextFile file;
    file.Assign(name);
    file.Reset();
    if (IoErr()) {
        if (required) IoFatal("opening " + std::string(name));
        return;
    }
    // Blank and comment lines are counted too, so the numbers in error texts match the file.
    for (int line = 1; !file.Eof(); ++line) {
        const std::string text = Trim(file.ReadLn().substr(0, kMaxLine));
        if (text.empty() || text[0] == ';') continue;
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) {
            FatalError("Missing \"=\" in " + std::string(name) + " line " + IntToStr(line));
        }
        ParseSetting(Trim(text.substr(0, equals)), Trim(text.substr(equals + 1)),
                     LinePlace{name, line});
    }
    file.Close();
    CheckPrescanArea(name);
}

// The file is rebuilt wholly from DoorConfig, so comment lines in the old one do not survive.
void WriteDoorConfig() {
    const std::vector<std::string> lines = ConfigLines();
    dos::TextFile file;
    file.Assign(kTemporaryName);
    file.Rewrite();
    for (const std::string& line : lines) file.WriteLn(line);
    file.Close();
    bool failed = IoErr();
    if (!failed) {
        // The old file is replaced only after the new one was written without error. Storing the
        // result in DosCallError lets IoErr and IoFatal treat it like any other file error.
        DosCallError = dos::ReplaceFile(kTemporaryName, kConfigName);
        failed = IoErr();
    }
    if (failed) {
        // The temporary file is removed first, because IoFatal ends the program.
        dos::Delete(kTemporaryName);
        IoFatal("writing VARNOK.CFG");
    }
}

}  // namespace ormb::doorlib
