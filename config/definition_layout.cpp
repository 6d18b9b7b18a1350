/*
 * Supplies the entry fields, the prompt layout and the run loop that the definition screens are
 * built from. A screen adds its fields to an entry screen, either directly or through
 * NumberedScreen, and hands it to RunDefinitionEntry with a ScreenRun. That loop binds the extra
 * function keys, sends program commands to the screen's handler and lets a leaving command through
 * once the check agrees.
 */
#include "config/definition_layout.h"

#include <algorithm>
#include <cctype>

#include "config/boxes.h"
#include "config/program.h"
#include "config/screen.h"
#include "platform/video/video.h"

namespace ormb::config {
namespace {

constexpr int kFirstRow = 5;
constexpr int kColonColumn = 50;
constexpr int kFieldColumn = 52;

// Edits a copy of the character: Load fetches it, Handle replaces it and Store writes it back. A
// loaded character that allowed_ would refuse stays until a permitted one is typed.
class CharField : public kit::Field {
public:
    CharField(kit::Var<char> var, std::function<bool(char)> allowed)
        : var_(std::move(var)), allowed_(std::move(allowed)) {
        width = 1;
    }
    void Load() override { value_ = var_.get(); }
    std::string Store(bool& changed) override {
        // Writes only on a difference, so passing through the field does not report a change.
        changed = var_.get() != value_;
        if (changed) var_.set(value_);
        return {};
    }
    bool Handle(int command, kit::KitKey key) override {
        if (command != kit::cmd::kChar) return false;
        // The low byte of the key is the character. It is made upper case before the test, so
        // allowed_ has to accept capitals: a typed "y" is tested as "Y".
        const char ch = static_cast<char>(std::toupper(key & 0xFF));
        if (allowed_(ch)) {
            value_ = ch;
        } else {
            video::Beep();
        }
        return true;
    }
    void Draw(int x, int y, std::uint8_t attr, bool editing) const override {
        video::WriteText(x, y, std::string(1, value_), attr);
        if (editing) {
            video::GotoXY(x, y);
            video::SetCursorShape(video::CursorShape::Underline);
        }
    }

private:
    kit::Var<char> var_;
    std::function<bool(char)> allowed_;
    char value_ = ' ';
};

// Binds the screen's program commands for as long as it runs.
class BoundCommands {
public:
    explicit BoundCommands(const std::vector<int>& commands) : commands_(commands) { Bind(true); }
    ~BoundCommands() { Bind(false); }
    BoundCommands(const BoundCommands&) = delete;
    BoundCommands& operator=(const BoundCommands&) = delete;

private:
    void Bind(bool on) const {
        // This processor is shared by the entry screens, so a binding left behind would show up in
        // the next screen; the destructor takes it off on each way out.
        kit::CommandProcessor& keys = kit::EntryCommands();
        for (int c : commands_) {
            switch (c) {
                case command::kF2: BindF2Key(keys, on); break;
                case command::kF3: BindF3Key(keys, on); break;
                case command::kF4: BindF4Key(keys, on); break;
                case command::kF5: BindF5Key(keys, on); break;
                // Commands other than F2 to F5 in the list are passed over without a binding.
                default: break;
            }
        }
    }
    // Held by reference and read again by the destructor, so the vector must outlive this object.
    const std::vector<int>& commands_;
};

bool Leaves(int command, bool ends_on_escape) {
    return command == command::kNextScreen || command == command::kPreviousScreen || command == command::kLeave ||
           (ends_on_escape && command == command::kEscape);
}

}  // namespace

std::unique_ptr<kit::Field> NumberEntry(kit::Var<std::int32_t> var, std::int32_t low, std::int32_t high, int width) {
    // A highest value of 1000 gives a field 4 columns wide.
    if (width == 0) width = static_cast<int>(std::to_string(high).size());
    return kit::NumberField(std::move(var), low, high, width);
}

std::unique_ptr<kit::Field> ChoiceEntry(kit::Var<int> var, std::vector<std::string> texts) {
    // As wide as the longest text, so "No" and "Yes" give 3; it starts at 1 so that the width is
    // never 0.
    std::size_t width = 1;
    for (const auto& t : texts) width = std::max(width, t.size());
    return kit::ChoiceField(std::move(var), std::move(texts), static_cast<int>(width));
}

std::unique_ptr<kit::Field> CharEntry(kit::Var<char> var, std::function<bool(char)> allowed) {
    return std::make_unique<CharField>(std::move(var), std::move(allowed));
}

std::string NumberedPrompt(int number, std::string_view prompt) {
    // One column further left from 10 on keeps the dots aligned: the dot of "3." and that of "12."
    // both fall on column 9.
    const int first = number < 10 ? 8 : 7;
    std::string text = std::to_string(number) + ". " + std::string(prompt);
    // Pads up to column 49: 42 characters from column 8, or 43 from column 7. A longer prompt is
    // cut so that the colon stays on column 50.
    text.resize(static_cast<std::size_t>(kColonColumn - first), ' ');
    return text + ':';
}

// The window must be built before the entry screen that is given it, so window_ has to stay
// declared ahead of entry_.
NumberedScreen::NumberedScreen(int last_row)
    : window_({1, kFirstRow, video::kColumns, last_row}, kit::FrameStyle::None, {}), entry_(window_) {}

int NumberedScreen::Add(std::string_view prompt, int help, std::unique_ptr<kit::Field> field) {
    const int row = entry_.Count() + 1;
    return entry_.Add(std::move(field), row, kFieldColumn, NumberedPrompt(row, prompt), row < 10 ? 8 : 7, help);
}

int RunDefinitionEntry(kit::EntryScreen& screen, const ScreenRun& run) {
    ShowTitle(run.title);
    ShowStatusLine2(run.status);
    if (ReadOnlyMode()) screen.SetAllProtected(true);
    screen.SetErrorHandler([](const std::string& message) { ShowFieldError(message); });
    const BoundCommands bound(run.commands);
    for (;;) {
        const int c = screen.Run();
        // A command that doesn't leave goes to the handler if there is one, and the screen runs
        // again.
        if (!Leaves(c, run.ends_on_escape)) {
            if (run.command) run.command(c);
            continue;
        }
        // A list's escape leaves without the check; PgDn, PgUp and ESC as kLeave have to pass it.
        // A refusal shows the message, puts the cursor on the offending field and goes on.
        if (c != command::kEscape && run.check) {
            if (const auto [field, message] = run.check(); field >= 0) {
                ShowFieldError(message);
                screen.SetCurrent(field);
                continue;
            }
        }
        return c;
    }
}

}  // namespace ormb::config
