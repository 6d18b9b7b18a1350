/*
 * Shows the modem and port records as entry screens. Each field holds a getter and setter over the
 * record in State(), so screen and record share one copy, and the file routines are called only
 * for the save and load commands. A screen function builds a RecordScreen, adds its fields, and
 * runs it with a handler that says whether the command just given keeps the screen up. The modem
 * editor has two such screens over one record and moves between them by the part number each
 * returns.
 */
#include "modem/editors.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kit/entry.h"
#include "modem/record_dialogs.h"
#include "modem/screen.h"
#include "platform/keyboard/keyboard.h"

namespace ormb::modem {
namespace {

using config::MdmRecord;

// The numbers run from 201 to 205 and must differ from the kit's own commands, because the same
// handlers test both kinds.
enum : int { kSave = 201, kLoad, kPartTwo, kPartOne, kOpen };

// The column is a screen column, and the text's length is also the width of the clickable area.
// The text is only a view, so it must outlive the screen; the labels here use literals.
struct KeyLabel {
    int col;
    std::string_view text;
    kbd::KeyCode key;
    int command;
};

constexpr kbd::KeyCode kF2 = 0x3C00, kF3 = 0x3D00;
constexpr KeyLabel kSaveLabel{9, " F2 - Save Record ", kF2, kSave};
constexpr KeyLabel kLoadLabel{31, " F3 - Load Record ", kF3, kLoad};

// A number of type T at `offset` in a packed record.
template <class T>
kit::Var<std::int32_t> NumberAt(void* record, std::size_t offset) {
    // The getter and setter keep this address, so the record must stay in place for as long as the
    // field lives. Copying the bytes with memcpy also works where a number in the packed record is
    // not aligned for its type.
    auto* at = static_cast<unsigned char*>(record) + offset;
    return {[at] {
                T value;
                std::memcpy(&value, at, sizeof value);
                return static_cast<std::int32_t>(value);
            },
            [at](const std::int32_t& v) {
                // The cast narrows without a check, so the limits or choices of the field must fit
                // T: 300 put into one byte would be stored as 44.
                const auto value = static_cast<T>(v);
                std::memcpy(at, &value, sizeof value);
            }};
}

// A number field from 0 to `high` over a number of type T at `offset`.
template <class T>
std::unique_ptr<kit::Field> NumberEntry(void* record, std::size_t offset, std::int32_t high, int width) {
    return kit::NumberField(NumberAt<T>(record, offset), 0, high, width);
}

// A port base address: four hexadecimal digits.
std::unique_ptr<kit::Field> BaseEntry(void* record, std::size_t offset) {
    return kit::NumberField(NumberAt<std::uint16_t>(record, offset), 0, 0xFFFF, 4, true);
}

template <std::size_t N>
kit::Var<std::string> Text(PString<N>& s) {
    // Both functions hold a reference to the record's own string, which must therefore outlive the
    // field.
    return {[&s] { return s.str(); }, [&s](const std::string& v) { s.assign(v); }};
}

// A narrower width, such as the 27 used for the long modem strings, leaves N as the length handed
// to the field.
template <std::size_t N>
std::unique_ptr<kit::Field> TextEntry(PString<N>& s, int width = static_cast<int>(N)) {
    return kit::TextField(Text(s), static_cast<int>(N), width);
}

// A choice among `values`, shown as `texts`; wraps both ways.
std::unique_ptr<kit::Field> ValueChoice(kit::Var<std::int32_t> value, std::vector<std::int32_t> values,
                                        std::vector<std::string> texts) {
    // The widest text sets the field width, so the field keeps one size whichever choice is shown.
    std::size_t width = 1;
    for (const std::string& t : texts) width = std::max(width, t.size());
    // The field works with positions in the list while the record holds the values, so both lists
    // must have the same order and length. With the initial speeds, a stored 4 is found at index 2
    // and shows "2400"; choosing index 6 stores 8, shown as "19200". The lambdas own copies of the
    // list, since they outlive this call.
    kit::Var<int> index{[value, values] {
                            for (std::size_t i = 0; i < values.size(); ++i) {
                                if (values[i] == value.get()) return static_cast<int>(i);
                            }
                            // A stored value that is not in the list has no position. Reading it
                            // gives -1 and leaves the record as it was.
                            return -1;
                        },
                        [value, values](const int& i) { value.set(values.at(static_cast<std::size_t>(i))); }};
    return kit::ChoiceField(std::move(index), std::move(texts), static_cast<int>(width));
}

std::unique_ptr<kit::Field> NextRingMethod(MdmRecord& m) {
    return ValueChoice(NumberAt<std::uint8_t>(&m, offsetof(MdmRecord, ring_detection)), {0, 1, 2},
                       {"Ring detect", "Auto answer", "Ring result"});
}

std::unique_ptr<kit::Field> NextSpeedDetection(MdmRecord& m) {
    return ValueChoice(NumberAt<std::uint8_t>(&m, offsetof(MdmRecord, connect_detection)), {0, 1, 2, 3},
                       {"Result code 1", "CR", "DTE", "Result code 2"});
}

std::unique_ptr<kit::Field> NextInitSpeed(MdmRecord& m) {
    return ValueChoice(NumberAt<std::uint8_t>(&m, offsetof(MdmRecord, init_speed)), {2, 3, 4, 5, 6, 7, 8, 9, 10},
                       {"300", "1200", "2400", "4800", "9600", "14400", "19200", "38400", "57600"});
}

// Values and texts are both built from the one table of triggers, so a change to that table keeps
// them in step.
std::unique_ptr<kit::Field> SetFifoTriggerChoice(MdmRecord& m) {
    std::vector<std::int32_t> values;
    std::vector<std::string> texts;
    for (std::uint8_t t : config::kFifoTriggers) {
        values.push_back(t);
        texts.push_back(std::to_string(t));
    }
    return ValueChoice(NumberAt<std::uint8_t>(&m, offsetof(MdmRecord, fifo_trigger)), std::move(values),
                       std::move(texts));
}

// When the port field is left changed, ports 1 and 2 bring their usual IRQ and base address.
template <class Record>
void FollowPortDefaults(kit::EntryScreen& screen, Record& r, int port, int irq, int base) {
    // The indices are those returned when the fields were added. The defaults are written straight
    // into the record, behind the fields' backs, so the IRQ and base fields must be reloaded or
    // they would go on showing the old values. Screen and record are held by reference and must
    // outlive the hook.
    screen.SetChangeHook([&screen, &r, port, irq, base](int field) {
        if (field != port) return;
        config::ApplyUsualPortResources(r);
        screen.Reload(irq);
        screen.Reload(base);
    });
}

// An entry screen in its framed window, with its key labels and program commands.
class RecordScreen {
public:
    // Labels are given in screen coordinates but placed relative to the window's inside, counting
    // from 1: with an inner left edge at column 5, screen column 9 becomes 5. Each label's key is
    // bound to its command here, so a label needs no other set-up.
    RecordScreen(kit::Rect outer, std::string title, int label_row, std::vector<KeyLabel> labels)
        : window_(outer, kit::FrameStyle::Single, Colours(), std::move(title)),
          screen_(window_),
          label_row_(label_row),
          labels_(std::move(labels)),
          commands_(kit::EntryCommands()) {
        for (const KeyLabel& l : labels_) {
            commands_.Bind(kit::KitKeyOf(l.key), l.command);
            screen_.AddText(label_row - window_.Inner().y1 + 1, l.col - window_.Inner().x1 + 1, std::string(l.text),
                            kit::Attr(attr::kKeyLabel));
        }
        commands_.Bind(kit::KitKeyOf(kbd::keys::kCtrlEnter), kit::cmd::kDone);
        // Clicks are turned into keys as they are read, before the key table is consulted, so a
        // click and its key lead to the same command. The reader captures this object, which must
        // not move afterwards.
        commands_.SetKeyReader([this] { return LabelClicked(kbd::ReadKey()); });
        screen_.SetCommands(commands_);
    }

    // A field with its prompt, both at screen columns, on screen row `row`.
    int Add(int row, int prompt_col, std::string prompt, int field_col, std::unique_ptr<kit::Field> field) {
        // The result is the field's index, counted from 0, as needed by Reload and the change
        // hook.
        const int inner_x = window_.Inner().x1, inner_y = window_.Inner().y1;
        return screen_.Add(std::move(field), row - inner_y + 1, field_col - inner_x + 1, std::move(prompt),
                           prompt_col - inner_x + 1);
    }
    kit::EntryScreen& Entry() { return screen_; }
    void ReloadAll() {
        // Needed after a file has been loaded, because the load changes the record without going
        // through the fields.
        for (int i = 0; i < screen_.Count(); ++i) screen_.Reload(i);
    }

    // Runs the screen until `handle` answers false for the command that ended it.
    int Run(const std::function<bool(int command)>& handle) {
        // The window is opened once, outside the loop, so saving or loading returns to the same
        // screen with its fields still in place. The command that the handler refuses is passed to
        // the caller.
        window_.Open();
        for (;;) {
            const int c = screen_.Run();
            if (!handle(c)) return c;
        }
    }

private:
    // A click on a key label stands for its key.
    kbd::KeyCode LabelClicked(kbd::KeyCode key) const {
        // The row is tested first, then each label's columns, with the end excluded: the save
        // label starts at 9 and has 18 characters, so columns 9 to 26 count as F2. A click
        // anywhere else goes on as an ordinary mouse key.
        if (key != kbd::keys::kMouseLeft || kbd::MouseY() != label_row_) return key;
        for (const KeyLabel& l : labels_) {
            if (kbd::MouseX() >= l.col && kbd::MouseX() < l.col + static_cast<int>(l.text.size())) return l.key;
        }
        return key;
    }

    // Members are initialised in the order declared here, and the entry screen is built on the
    // window, so the window must stay ahead of it.
    kit::Window window_;
    kit::EntryScreen screen_;
    int label_row_;
    std::vector<KeyLabel> labels_;
    kit::CommandProcessor commands_;
};

// A yes/no flag of the port-flags byte; bit 2 belongs to no field and stays as loaded.
kit::Var<bool> PortFlag(MdmRecord& m, std::uint8_t bit) {
    // Setting or clearing touches only the given bit, so the flags that share the byte do not
    // disturb each other.
    return {[&m, bit] { return (m.port_flags & bit) != 0; },
            [&m, bit](const bool& on) {
                m.port_flags = static_cast<std::uint8_t>(on ? m.port_flags | bit : m.port_flags & ~bit);
            }};
}

// Bits 3-7 of the port flags are written as 0.
void FoldPortFlags(MdmRecord& m) {
    using namespace config::port_flag;
    m.port_flags &= kLockDte | kCtsRts | kCarried;
}

constexpr kit::Rect kMdmWindow{4, 2, 75, 23};
// One-digit prompts start here and two-digit ones a column earlier, which lines up the full stops
// after the numbers and the text behind them.
constexpr int kMdmPromptCol = 8;
constexpr int kMdmPart1FieldCol = 52;
constexpr int kMdmPart2FieldCol = 44;

// Prompts from field 10 on start a column to the left.
int MdmPromptCol(int row) { return row >= 13 ? kMdmPromptCol - 1 : kMdmPromptCol; }

// Returns the part to show next: 2 after PgDn, 0 to leave the editor.
int MdmPart1(MdmRecord& m) {
    RecordScreen s(kMdmWindow, " MDM Record - Part 1 ", 21,
                   {kSaveLabel, kLoadLabel, {53, " PgDn - Part 2    ", kbd::keys::kPgDn, kPartTwo}});
    auto add = [&s](int row, std::string prompt, std::unique_ptr<kit::Field> field) {
        return s.Add(row, MdmPromptCol(row), std::move(prompt), kMdmPart1FieldCol, std::move(field));
    };
    const int port = add(4, "1. Communications port number             :",
                         NumberEntry<std::uint8_t>(&m, offsetof(MdmRecord, port), 255, 1));
    const int irq = add(5, "2. Communication port IRQ                 :",
                        NumberEntry<std::uint8_t>(&m, offsetof(MdmRecord, irq), 255, 2));
    const int base = add(6, "3. Communication port base address        :",
                         BaseEntry(&m, offsetof(MdmRecord, base_address)));
    add(7, "4. Determine ringing using                :", NextRingMethod(m));
    add(8, "5. Determine baud rate using              :", NextSpeedDetection(m));
    add(9, "6. Initialize port at what baud rate      :", NextInitSpeed(m));
    add(10, "7. Lock DTE at initialization baud rate   :", kit::YesNoField(PortFlag(m, config::port_flag::kLockDte)));
    add(11, "8. Use CTS/RTS flow control               :", kit::YesNoField(PortFlag(m, config::port_flag::kCtsRts)));
    add(12, "9. Number of seconds to wait for carrier  :",
        NumberEntry<std::uint8_t>(&m, offsetof(MdmRecord, carrier_wait_seconds), 255, 3));
    struct Millis {
        int row;
        const char* prompt;
        std::size_t offset;
    };
    // These five differ only in row, prompt and offset; all are 16-bit numbers limited to 9999,
    // the most that four digits hold.
    const Millis millis[] = {
        {13, "10. Milliseconds before answering          :", offsetof(MdmRecord, answer_delay_ms)},
        {14, "11. Milliseconds to lower DTR for hangup   :", offsetof(MdmRecord, hangup_dtr_ms)},
        {15, "12. Milliseconds to delay before prelog    :", offsetof(MdmRecord, prelog_delay_ms)},
        {16, "13. Milliseconds to wait for result code   :", offsetof(MdmRecord, result_wait_ms)},
        {17, "14. Milliseconds between command strings   :", offsetof(MdmRecord, command_delay_ms)},
    };
    for (const Millis& f : millis) add(f.row, f.prompt, NumberEntry<std::uint16_t>(&m, f.offset, 9999, 4));
    add(18, "15. Trigger level for FIFO                 :", SetFifoTriggerChoice(m));

    FollowPortDefaults(s.Entry(), m, port, irq, base);
    int next = 0;
    s.Run([&](int c) {
        // Done ahead of the save so that the file receives the masked flags, and also on leaving
        // for part 2, which shares the record.
        FoldPortFlags(m);
        if (c == kSave) SaveMdmFile();
        // The fields are reloaded only when the load reports success.
        if (c == kLoad && LoadMdmFile()) s.ReloadAll();
        next = c == kPartTwo ? 2 : 0;
        return c == kSave || c == kLoad;
    });
    return next;
}

// Returns 1 to go back to the first part and 0 to leave. Quitting here only steps back to part 1,
// with the main screen redrawn first, whereas quitting there ends the editor.
int MdmPart2(MdmRecord& m) {
    RecordScreen s(kMdmWindow, " MDM Record - Part 2 ", 21,
                   {kSaveLabel, kLoadLabel, {53, " PgUp - Part 1    ", kbd::keys::kPgUp, kPartOne}});
    auto add = [&s](int row, std::string prompt, std::unique_ptr<kit::Field> field) {
        return s.Add(row, MdmPromptCol(row), std::move(prompt), kMdmPart2FieldCol, std::move(field));
    };
    add(4, "1. Verbal code for RING           :", TextEntry(m.ring_result));
    constexpr int kSpeeds[] = {300, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600};
    // Speed k has prompt number k + 2, row 5 + k and result string k: 300 baud is prompt 2 on row
    // 5, and 57600 baud is prompt 10 on row 13. The speeds must keep the order of connect_results.
    for (int k = 0; k < 9; ++k) {
        char prompt[48];
        std::snprintf(prompt, sizeof prompt, "%d. Verbal code for %5d baud     :", k + 2, kSpeeds[k]);
        add(5 + k, prompt, TextEntry(m.connect_results[k]));
    }
    add(14, "11. Modem error correction codes   :", TextEntry(m.error_correction, 27));
    add(15, "12. Modem on-hook string           :", TextEntry(m.on_hook_command));
    add(16, "13. Modem off-hook string          :", TextEntry(m.off_hook_command));
    add(17, "14. Modem reset string             :", TextEntry(m.reset_command));
    add(18, "15. Modem initialization string    :", TextEntry(m.init_command, 27));
    add(19, "16. Modem answer string            :", TextEntry(m.answer_command));
    int next = 0;
    s.Run([&](int c) {
        if (c == kSave) SaveMdmFile();
        if (c == kLoad && LoadMdmFile()) s.ReloadAll();
        if (c == kit::cmd::kQuit) DrawMainScreen();
        next = c == kPartOne || c == kit::cmd::kQuit ? 1 : 0;
        return c == kSave || c == kLoad;
    });
    return next;
}

}  // namespace

void EditModemDefinition() {
    MdmRecord& m = State().mdm;
    // Both parts edit the same record by reference, so changes made in one are still there on
    // returning from the other, saved or not.
    for (int part = 1; part != 0;) part = part == 1 ? MdmPart1(m) : MdmPart2(m);
    DrawMainScreen();
}

bool EditPortRecord() {
    ModemState& state = State();
    // An open port is released before its settings can be edited, and the status display is
    // brought up to date at once. It stays closed when the screen ends; this function opens
    // nothing itself.
    if (state.port) {
        state.port.reset();
        ShowPortStatus();
    }
    NramRecord& r = state.nram;
    RecordScreen s({4, 2, 75, 22}, " Initialize Port ", 20,
                   {kSaveLabel, kLoadLabel, {53, " F10 - Open Port  ", kbd::keys::kF10, kOpen}});
    constexpr int kPromptCol = 6, kFieldCol = 21;
    auto add = [&s](int row, std::string prompt, std::unique_ptr<kit::Field> field) {
        return s.Add(row, kPromptCol, std::move(prompt), kFieldCol, std::move(field));
    };
    add(4, "Modem Name   :", TextEntry(r.modem_name));
    const int port = add(5, "Port #       :", NumberEntry<std::uint8_t>(&r, offsetof(NramRecord, port), 9, 1));
    const int irq = add(6, "Port's IRQ   :", NumberEntry<std::uint8_t>(&r, offsetof(NramRecord, irq), 99, 2));
    const int base = add(7, "Base address :",
                         BaseEntry(&r, offsetof(NramRecord, base_address)));
    add(8, "Baud rate    :", NumberEntry<std::uint16_t>(&r, offsetof(NramRecord, speed), 57600, 5));
    // The speed is held as the baud rate itself, not as a code as in the modem record; 57600 fits
    // the 16 bits, whose limit is 65535.
    add(9, "Modem delay  :",
        NumberEntry<std::uint16_t>(&r, offsetof(NramRecord, modem_delay_ms), 9999, 4));
    add(10, "Reset command:", TextEntry(r.reset_command));
    for (int i = 0; i < 3; ++i) add(11 + i, "Setup # " + std::to_string(i + 1) + "    :", TextEntry(r.setup[i]));
    add(14, "Write NRam   :", TextEntry(r.write_command));
    add(15, "Dump  NRam   :", TextEntry(r.dump_command));
    // The three notes lines take rows 16 to 18 under a single prompt, so the second and third have
    // an empty one.
    for (int i = 0; i < 3; ++i) add(16 + i, i == 0 ? "Notes        :" : "", TextEntry(r.notes[i]));

    FollowPortDefaults(s.Entry(), r, port, irq, base);
    const int c = s.Run([&](int command) {
        if (command == kSave) SaveRamFile();
        if (command == kLoad && LoadRamFile()) s.ReloadAll();
        return command == kSave || command == kLoad;
    });
    DrawMainScreen();
    // Neither of these commands saves; the caller finds the edited values in the state, and the
    // file changes only through F2.
    return c == kOpen || c == kit::cmd::kDone;
}

}  // namespace ormb::modem
