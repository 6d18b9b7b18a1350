/*
 * Edits the modem block of the program's configuration in place, through two numbered entry
 * screens, and moves that block to and from profile files. Most fields read and write the record
 * directly, so a load or an edit needs no separate commit. The port flags are the exception: part
 * 1 edits them as separate bools, which have to be packed into the record before a save and on
 * leaving, and unpacked again after a load. ModemRun carries that duty as two callbacks around F3
 * and F5, and part 2 passes empty ones.
 */
#include "config/modem_screens.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "config/boxes.h"
#include "config/definition_layout.h"
#include "config/program.h"
#include "config/records/mdm_file.h"
#include "config/screen.h"
#include "kit/line_editor.h"
#include "kit/pick_list.h"
#include "platform/dos/dos.h"

namespace ormb::config {
namespace {

constexpr int kLastRow = 20;
constexpr std::string_view kStatus = "[F1] Help - [F3] Load .MDM File - [F5] Save .MDM File - [ESC] Exit";
// The order matters as much as the values. A speed's index is its distance from kSpeed300 in
// init_speed, its slot in connect_results and its distance from help topic 92. 9600, for example,
// has index 4, so its result text is connect_results[4] and its help topic is 96.
constexpr std::array<int, kModemSpeedCount> kSpeeds = {300, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600};
constexpr int kLoadHelp = 107;
constexpr std::size_t kProfileNameLength = 79;

// T has to be the field's stored type: only the byte offset ties the two together, so a wrong
// width would take in a neighbouring field or miss half of a word.
template <class T>
kit::Var<std::int32_t> At(MdmRecord& m, std::size_t offset) {
    return NumberAt<T>(&m, offset);
}

// The screen's copy of the port flags, bits 0-2; the byte is rebuilt from it with the other
// bits clear.
class PortFlags {
public:
    explicit PortFlags(MdmRecord& m) : m_(m) { Take(); }
    // Bit i becomes element i: a byte of 0x05 gives true, false, true.
    void Take() {
        for (std::size_t i = 0; i < bits_.size(); ++i) bits_[i] = (m_.port_flags >> i & 1) != 0;
    }
    // Starts from zero and not from the old byte, so bits 3-7 do not survive: a byte of 0x85,
    // taken and rebuilt without an edit, becomes 0x05. Until this runs, a toggled flag exists in
    // the bools and not in the record.
    void Rebuild() {
        std::uint8_t byte = 0;
        for (std::size_t i = 0; i < bits_.size(); ++i) byte = static_cast<std::uint8_t>(byte | (bits_[i] ? 1u << i : 0u));
        m_.port_flags = byte;
    }
    // Gives a reference so that a yes/no field can be built on the stored bool itself. The index
    // is not checked and must be 0-2.
    bool& operator[](std::size_t i) { return bits_[i]; }

private:
    MdmRecord& m_;
    std::array<bool, 3> bits_{};
};

// Both screens' F3 and F5; `before_save` and `after_load` keep screen 5's flag copy in step.
ScreenRun ModemRun(std::string_view title, std::function<void()> before_save, std::function<void()> after_load) {
    return {.title = title,
            .status = kStatus,
            .commands = {command::kF3, command::kF5},
            .command = [before_save, after_load](int c) {
                // The flags are taken again only when a profile was really read. After a cancelled
                // or refused load the bools keep the user's unsaved toggles.
                if (c == command::kF3 && LoadModemProfile()) after_load();
                if (c == command::kF5) {
                    // Must come before the save, which writes the record and knows nothing of the
                    // bools; in the other order the profile would hold the flags as they were
                    // before editing.
                    before_save();
                    SaveModemProfile();
                }
            }};
}

// The name stays whole because the load builds its path from it; Shown is for the list. A file
// GENERIC.MDM is shown as "GENERIC", a directory MODEMS as "MODEMS\".
struct ProfileEntry {
    std::string name;  // as found
    bool directory;
    std::string Shown() const {
        return directory ? name + "\\" : name.substr(0, name.find('.'));
    }
};

// The profiles of a directory by name, then its sub-directories.
std::vector<ProfileEntry> ListProfiles(const std::string& directory) {
    // Gathered apart because one search returns files and directories mixed; joining them at the
    // end puts the directories last. Within each group the order is that of the search.
    std::vector<ProfileEntry> files, directories;
    dos::SearchRec rec;
    // An empty directory string searches the current directory; any other must already end in "\".
    // The directory attribute adds directories to the ordinary files, and any non-zero result ends
    // the loop.
    for (auto e = dos::FindFirst(directory + "*.*", dos::attr::kDirectory, rec); e == 0; e = dos::FindNext(rec)) {
        const auto dot = rec.name.find('.');
        if ((rec.attributes & dos::attr::kDirectory) != 0) {
            // Without "." and ".." the list leads downwards only.
            if (rec.name != "." && rec.name != "..") directories.push_back({rec.name, true});
        } else if (dot != std::string::npos && rec.name.substr(dot) == ".MDM") {
            files.push_back({rec.name, false});
        }
    }
    files.insert(files.end(), directories.begin(), directories.end());
    return files;
}

}  // namespace

// Translates between the stored level and its place in kFifoTriggers, so the record holds the
// level itself: a stored 8 is place 2, and choosing place 3 stores 14.
std::unique_ptr<kit::Field> SetFifoTriggerChoice(kit::Var<int> trigger) {
    std::vector<std::string> texts;
    for (int t : kFifoTriggers) texts.push_back(std::to_string(t));
    kit::Var<int> place{[trigger] {
                            for (std::size_t i = 0; i < std::size(kFifoTriggers); ++i) {
                                if (kFifoTriggers[i] == trigger.get()) return static_cast<int>(i);
                            }
                            // A stored level that is not in the table has no place.
                            return -1;
                        },
                        [trigger](const int& i) { trigger.set(kFifoTriggers[static_cast<std::size_t>(i)]); }};
    return ChoiceEntry(std::move(place), std::move(texts));
}

bool LoadModemProfile() {
    if (ReadOnlyMode()) {
        ShowError(kReadOnlyRefusal);
        return false;
    }
    // Either empty or ending in "\", so a file name or a further directory can be appended as it
    // is.
    std::string directory;
    for (;;) {
        const std::vector<ProfileEntry> entries = ListProfiles(directory);
        // Reached on later passes too: entering a directory with neither profiles nor
        // sub-directories ends the load with this message.
        if (entries.empty()) {
            ShowError("No files found.");
            return false;
        }
        kit::Window window({11, 6, 70, 19}, kit::FrameStyle::Double, {}, " LOAD MODEM PROFILE ");
        kit::PickList list(window, static_cast<int>(entries.size()), window.Width(), [&entries](int item, bool) {
            return " " + entries[static_cast<std::size_t>(item - 1)].Shown();
        });
        list.SetHelpTopic(kLoadHelp);
        list.SetScrollBar(true);
        window.Open();
        // One pass for each command from the list. Clearing `listed` leaves this loop, which
        // destroys the window and list and lets the outer loop read the new directory; a failed
        // load leaves it set, so another profile can be picked.
        for (bool listed = true; listed;) {
            const int c = list.Run();
            if (c == command::kEscape || c == command::kLeave) return false;
            if (c != command::kSelect) continue;
            const ProfileEntry& chosen = entries[static_cast<std::size_t>(list.Current() - 1)];
            if (chosen.directory) {
                // Choosing A and then B gives "A\B\".
                directory += chosen.name + "\\";
                listed = false;
            } else if (LoadMdmFile(directory + chosen.name, Program().config.modem) == 0) {
                return true;
            } else {
                ShowError("Unable to load modem profile");
            }
        }
    }
}

void SaveModemProfile() {
    if (ReadOnlyMode()) {
        ShowError(kReadOnlyRefusal);
        return;
    }
    kit::Window box({16, 12, 65, 14}, kit::FrameStyle::Double, {}, " SAVE MODEM PROFILE ");
    box.Open();
    constexpr std::string_view kPrompt = "Save profile as: ";
    box.Write(1, 1, kPrompt);
    std::string name;
    const int c = kit::EditLine(box.Inner().x1 + static_cast<int>(kPrompt.size()), box.Inner().y1, name,
                                kProfileNameLength, 31, kit::Attr(box.Colours().field), "!");
    box.Close();
    // Any ending but a selection, or a name that is empty or all blanks, gives up without a
    // message.
    if (c != command::kSelect || name.find_first_not_of(' ') == std::string::npos) return;
    if (SaveMdmFile(name, Program().config.modem) == 0) {
        MessageBoxEsc("Profile saved", "STATUS");
    } else {
        ShowError("Unable to save modem profile");
    }
}

int ModemDefinitionPart1() {
    MdmRecord& m = Program().config.modem;
    // Declared before the screen, whose fields refer to these bools and must not outlive them.
    PortFlags flags(m);
    std::vector<std::string> speeds;
    for (int s : kSpeeds) speeds.push_back(std::to_string(s));
    NumberedScreen s(kLastRow);
    const int port = s.Add("Communications port number", 75, NumberEntry(At<std::uint8_t>(m, offsetof(MdmRecord, port)), 0, 255, 1));
    const int irq = s.Add("Communication port IRQ", 76,
                          kit::NumberField(At<std::uint8_t>(m, offsetof(MdmRecord, irq)), 0, 0xFF, 2, true));
    const int base = s.Add("Communication port base address", 77,
                           kit::NumberField(At<std::uint16_t>(m, offsetof(MdmRecord, base_address)), 0, 0xFFFF, 4, true));
    s.Add("Determine ringing using", 78,
          ChoiceEntry(At<std::uint8_t>(m, offsetof(MdmRecord, ring_detection)), {"Ring detect", "Auto answer", "Ring result"}));
    s.Add("Determine baud rate using", 79,
          ChoiceEntry(At<std::uint8_t>(m, offsetof(MdmRecord, connect_detection)),
                      {"Result code 1", "CR", "DTE", "Result code 2"}));
    // The record stores the speed as a code counted from kSpeed300, the list as a place from 0:
    // 2400 is place 2 and is stored as kSpeed300 + 2.
    s.Add("Initialize port at what baud rate", 80,
          ChoiceEntry({[&m] { return m.init_speed - kSpeed300; },
                       [&m](const int& i) { m.init_speed = static_cast<std::uint8_t>(i + kSpeed300); }},
                      std::move(speeds)));
    // Bits 0 and 1 have lines here. Bit 2 has none, but passes through the copy unchanged.
    s.Add("Lock DTE at initialization baud rate", 81, kit::YesNoField(flags[0]));
    s.Add("Use CTS/RTS flow control", 82, kit::YesNoField(flags[1]));
    s.Add("Number of seconds to wait for carrier", 83,
          NumberEntry(At<std::uint8_t>(m, offsetof(MdmRecord, carrier_wait_seconds)), 0, 255));
    s.Add("Milliseconds before answering", 84, NumberEntry(At<std::uint16_t>(m, offsetof(MdmRecord, answer_delay_ms)), 0, 65535));
    s.Add("Milliseconds to lower DTR for hangup", 85, NumberEntry(At<std::uint16_t>(m, offsetof(MdmRecord, hangup_dtr_ms)), 0, 65535));
    s.Add("Milliseconds to delay before prelog", 86, NumberEntry(At<std::uint16_t>(m, offsetof(MdmRecord, prelog_delay_ms)), 0, 65535));
    s.Add("Milliseconds to wait for result code", 87, NumberEntry(At<std::uint16_t>(m, offsetof(MdmRecord, result_wait_ms)), 0, 65535));
    s.Add("Milliseconds between command strings", 88, NumberEntry(At<std::uint16_t>(m, offsetof(MdmRecord, command_delay_ms)), 0, 65535));
    s.Add("Trigger level for FIFO", 89, SetFifoTriggerChoice(At<std::uint8_t>(m, offsetof(MdmRecord, fifo_trigger))));

    kit::EntryScreen& screen = s.Entry();
    // A changed port number rewrites the record's usual resources behind the screen's back, so the
    // IRQ and base address fields are reloaded to show them. The field numbers are those Add
    // returned, so inserting a line above does not break the test.
    screen.SetChangeHook([&](int field) {
        if (field != port) return;
        ApplyUsualPortResources(m);
        screen.Reload(irq);
        screen.Reload(base);
    });
    const int c = RunDefinitionEntry(screen, ModemRun("Modem Definition - Part 1", [&flags] { flags.Rebuild(); },
                                                      [&flags] { flags.Take(); }));
    // Runs whatever command ended the screen, so flag edits are kept on every way out, as the
    // directly bound fields are.
    flags.Rebuild();
    return c;
}

int ModemDefinitionPart2() {
    MdmRecord& m = Program().config.modem;
    NumberedScreen s(kLastRow);
    s.Add("Verbal code for RING", 91, TextEntry(m.ring_result));
    for (std::size_t k = 0; k < kModemSpeedCount; ++k) {
        // The prompt takes 26 characters and the terminator, well within 40; the fixed width of
        // five lines the speeds up.
        char prompt[40];
        std::snprintf(prompt, sizeof prompt, "Verbal code for %5d baud", kSpeeds[k]);
        s.Add(prompt, 92 + static_cast<int>(k), TextEntry(m.connect_results[k]));
    }
    s.Add("Modem error correction codes", 101, TextEntry(m.error_correction, "X", 27));
    s.Add("Modem on-hook string", 102, TextEntry(m.on_hook_command));
    s.Add("Modem off-hook string", 103, TextEntry(m.off_hook_command));
    s.Add("Modem reset string", 104, TextEntry(m.reset_command));
    s.Add("Modem initialization string", 105, TextEntry(m.init_command, "X", 27));
    s.Add("Modem answer string", 106, TextEntry(m.answer_command));
    // Every field here is bound to the record itself, so there is no copy to pack or refresh
    // around F3 and F5.
    return RunDefinitionEntry(s.Entry(), ModemRun("Modem Definition - Part 2", [] {}, [] {}));
}

}  // namespace ormb::config
