/*
 * Runs a form of editable fields in a scrolling window. Each field keeps a working copy: Load
 * fills it from the caller's variable, Handle edits it, and Store checks it and writes it back,
 * returning a message when the input is refused. EntryScreen::Run draws, reads a command, offers
 * it to the current field first, and otherwise moves or ends the screen. Moving off an editable
 * field goes through Leave, so a field with bad input keeps the cursor. Rows and columns count
 * from 1, and top_ is the number of rows scrolled off above the window.
 */
#include "kit/entry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>

#include "kit/boxes.h"
#include "platform/clock/dates.h"
#include "platform/runtime/text.h"

namespace ormb::kit {
namespace {

// Also cuts text longer than width; a negative width gives an empty string.
std::string Padded(std::string text, int width) {
    text.resize(static_cast<std::size_t>(std::max(0, width)), ' ');
    return text;
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Stores `value` when it differs from what the variable holds.
template <class T>
void Put(Var<T>& var, const T& value, bool& changed) {
    // The variable is left alone when the value is equal, so its setter runs for real changes
    // only, and Leave uses the flag to decide whether to call the change hook.
    changed = !(var.get() == value);
    if (changed) var.set(value);
}

class EditedField : public Field {
public:
    EditedField(int max_length, int shown, std::string picture) : editor_(max_length, shown, std::move(picture)) {
        width = shown;
    }
    bool Handle(int command, KitKey key) override { return editor_.Handle(command, key); }
    void Draw(int x, int y, std::uint8_t attr, bool editing) const override { editor_.Draw(x, y, attr, editing); }

protected:
    LineEditor editor_;
};

class Text : public EditedField {
public:
    // The base class is built first, from a copy of options.picture, before options is moved into
    // options_.
    Text(Var<std::string> var, int max_length, int shown, TextOptions options)
        : EditedField(max_length, shown, options.picture), var_(std::move(var)), options_(std::move(options)) {
        editor_.SetMasked(options_.masked);
    }
    void Load() override { editor_.SetText(var_.get()); }
    std::string Store(bool& changed) override {
        const std::string& text = editor_.Text();
        // The check sees the text as typed, before conversion; a message from it leaves the
        // variable untouched.
        if (options_.check) {
            if (std::string message = options_.check(text); !message.empty()) return message;
        }
        Put(var_, options_.convert ? options_.convert(text) : text, changed);
        // Reads the variable back, so the field shows the converted text rather than what was
        // typed.
        Load();
        return {};
    }

private:
    Var<std::string> var_;
    TextOptions options_;
};

// A whole number in decimal or hex, edited as text. The working text is parsed and checked against
// the range only in Store.
class Number : public EditedField {
public:
    // The picture follows from the range: a minus sign can only be needed when low is below zero,
    // so other decimal fields get the plain one.
    Number(Var<std::int32_t> var, std::int32_t low, std::int32_t high, int shown, bool hex)
        : EditedField(shown, shown, hex ? "K" : low < 0 ? "#" : "9"), var_(std::move(var)), low_(low), high_(high),
          hex_(hex) {}
    void Load() override {
        const std::string text = Format(var_.get(), width);
        editor_.SetText(text);
        // If the editor could not hold the whole number, the shortened text is remembered. Store
        // compares against it, so that merely passing through the field does not write the
        // shortened number over the full one.
        cut_ = editor_.Text() != text ? std::optional<std::string>(editor_.Text()) : std::nullopt;
        fresh_ = true;
    }
    // A figure typed into the number as it was loaded replaces it: typing 50 over 0 gives 50,
    // not 500, and a field full of digits takes the new one. Any other key first edits in place.
    bool Handle(int command, KitKey key) override {
        // Any key offered to the field ends the fresh state, also one that the editor does not
        // take; after a cursor key the next digit is inserted into the old number.
        const bool fresh = std::exchange(fresh_, false);
        if (!fresh || command != cmd::kChar) return EditedField::Handle(command, key);
        const std::string before = editor_.Text();
        editor_.SetText({});
        editor_.Handle(command, key);
        // The editor was empty before this key, so empty text now means it took nothing; the old
        // number comes back and the next figure can still replace it.
        if (editor_.Text().empty()) {  // a key the picture refuses
            editor_.SetText(before);
            fresh_ = true;
        }
        return true;
    }
    std::string Store(bool& changed) override {
        // A stored value with more digits than the field shows stays as it is until it is edited.
        if (cut_ && editor_.Text() == *cut_) {
            changed = false;
            fresh_ = true;
            return {};
        }
        const std::string text = Trimmed(editor_.Text());
        // Parsed in 64 bits, so that 9999999999 is still read as a number and then fails the range
        // test instead of wrapping into a valid 32-bit value.
        std::int64_t value = 0;
        // from_chars accepts a minus sign but no plus, so a leading plus is stepped over. A lone
        // "+" is not, and fails to parse.
        const char* begin = text.data() + (text.size() > 1 && text[0] == '+' ? 1 : 0);
        const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value, hex_ ? 16 : 10);
        // The parse has to reach the end of the text: "12 3" stops after 12 and is refused, as is
        // an empty field.
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low_ || value > high_) {
            return "Enter a number from " + Format(low_, 0) + " to " + Format(high_, 0);
        }
        Put(var_, static_cast<std::int32_t>(value), changed);
        Load();
        return {};
    }

private:
    // Zero digits means no padding, as in the range message. In hex, 31 with four digits gives
    // "001F"; decimal ignores digits. Callers pass 32-bit values, so eight hex digits and a sign
    // fit the buffer.
    std::string Format(std::int64_t value, int digits) const {
        if (!hex_) return std::to_string(value);
        char buffer[16];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
        const std::string text = rt::UpperCase({buffer, end});
        return std::string(static_cast<std::size_t>(std::max(0, digits - static_cast<int>(text.size()))), '0') + text;
    }

    Var<std::int32_t> var_;
    std::int32_t low_, high_;
    bool hex_;
    std::optional<std::string> cut_;  // the shown text, when the value did not fit the field
    bool fresh_ = true;               // nothing edited since the value was loaded
};

// Fields whose value steps in place: yes/no and choices.
class Stepped : public Field {
public:
    // Makes Run call Leave after every key the field takes, so the variable and the change hook
    // follow each step at once.
    bool StoresInPlace() const override { return true; }
    void Draw(int x, int y, std::uint8_t attr, bool editing) const override {
        video::WriteText(x, y, Padded(Shown(), width), attr);
        if (editing) {
            video::GotoXY(x, y);
            video::SetCursorShape(video::CursorShape::Underline);
        }
    }
    bool Handle(int command, KitKey key) override {
        // Declined commands go back to Run, which moves on Up, Down or Tab and ignores the editing
        // ones.
        if (command != cmd::kChar) return false;
        const int ch = std::toupper(key & 0xFF);
        if (ch == ' ' || ch == '+') {
            Step(1);
        } else if (ch == '-') {
            Step(-1);
        } else if (!Key(ch)) {
            // A wrong character still counts as handled; the value stays and the user hears a
            // beep.
            video::Beep();
        }
        return true;
    }

protected:
    virtual std::string Shown() const = 0;
    virtual void Step(int delta) = 0;
    virtual bool Key(int) { return false; }
};

class YesNo : public Stepped {
public:
    explicit YesNo(Var<bool> var) : var_(std::move(var)) { width = 1; }
    void Load() override { value_ = var_.get(); }
    std::string Store(bool& changed) override {
        Put(var_, value_, changed);
        return {};
    }

private:
    std::string Shown() const override { return value_ ? "Y" : "N"; }
    // With two values, forward and back are the same step.
    void Step(int) override { value_ = !value_; }
    bool Key(int ch) override {
        if (ch != 'Y' && ch != 'N') return false;
        value_ = ch == 'Y';
        return true;
    }

    Var<bool> var_;
    bool value_ = false;
};

// An index into a list of texts. An index outside the list is shown as the first text but is not
// written back, so the variable keeps its odd value until the user steps the field.
class Choice : public Stepped {
public:
    Choice(Var<int> var, std::vector<std::string> texts, int shown) : var_(std::move(var)), texts_(std::move(texts)) {
        width = shown;
    }
    void Load() override { index_ = var_.get(); }
    std::string Store(bool& changed) override {
        changed = false;
        if (Valid()) Put(var_, index_, changed);
        return {};
    }

private:
    bool Valid() const { return index_ >= 0 && index_ < static_cast<int>(texts_.size()); }
    std::string Shown() const override {
        if (texts_.empty()) return {};
        return texts_[static_cast<std::size_t>(Valid() ? index_ : 0)];
    }
    void Step(int delta) override {
        const int n = static_cast<int>(texts_.size());
        if (n == 0) return;
        // Adding n keeps the remainder from going negative. With three texts, stepping back from 0
        // gives (0 - 1 + 3) % 3 = 2, and forward from 2 gives 0. An invalid index steps as if it
        // were 0.
        index_ = ((Valid() ? index_ : 0) + delta + n) % n;
    }

    Var<int> var_;
    std::vector<std::string> texts_;
    int index_ = 0;
};

// The edit picture of a date or time picture: its letters become digits, the rest stays.
std::string DigitPicture(const std::string& picture) {
    // "hh:mm" becomes "99:99": the separators stay in place and only the letter positions take
    // digits.
    std::string edit = picture;
    for (char& c : edit) {
        if (std::isalpha(static_cast<unsigned char>(c))) c = '9';
    }
    return edit;
}

// A time or date in a picture of letter runs, typed over its digit places.
template <class T>
class Pictured : public EditedField {
public:
    using Format = std::string (*)(T, std::string_view);
    using Parse = std::optional<T> (*)(const std::string&, std::string_view);
    // The base takes the size and a converted copy of picture before picture is moved into
    // picture_, so the field is exactly as wide as its picture.
    Pictured(Var<T> var, std::string picture, Format format, Parse parse, std::string what)
        : EditedField(0, static_cast<int>(picture.size()), DigitPicture(picture)), var_(std::move(var)),
          picture_(std::move(picture)), format_(format), parse_(parse), what_(std::move(what)) {}
    void Load() override { editor_.SetText(format_(var_.get(), picture_)); }
    std::string Store(bool& changed) override {
        const std::optional<T> value = parse_(editor_.Text(), picture_);
        // The variable is untouched here; the message shows the picture as the pattern to type.
        if (!value) return "Enter a " + what_ + " as " + picture_;
        Put(var_, *value, changed);
        return {};
    }

private:
    Var<T> var_;
    std::string picture_;
    Format format_;
    Parse parse_;
    std::string what_;
};

std::optional<std::int32_t> ParseTime(const std::string& text, std::string_view picture) {
    const std::int32_t seconds = clock::TimeFromText(text, picture);
    // Turns the clock's marker for an unreadable time into an empty result, which Store reports as
    // an error.
    if (seconds == clock::kNoTime) return std::nullopt;
    return seconds;
}

// No digit at all is no date.
std::optional<std::uint16_t> ParseDate(const std::string& text, std::string_view picture) {
    // A blank field is a valid answer and stores kNoDate. Once there is a digit, the same value
    // from DateFromText means the date was wrong, and the result is empty instead.
    if (std::none_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return clock::kNoDate;
    }
    const clock::DayNumber day = clock::DateFromText(text, picture);
    if (day == clock::kNoDate) return std::nullopt;
    return day;
}

// Commands that edit inside a field; where no field takes them they change nothing.
bool IsEditing(int command) {
    // Without this list, an editing key that no field takes would reach the default case in Run
    // and end the screen.
    switch (command) {
        case cmd::kChar:
        case cmd::kLeft:
        case cmd::kRight:
        case cmd::kHome:
        case cmd::kEnd:
        case cmd::kBackspace:
        case cmd::kDeleteChar:
        case cmd::kInsertToggle:
        case cmd::kClearLine:
        case cmd::kWordLeft:
        case cmd::kWordRight:
        case cmd::kToggleMark: return true;
        default: return false;
    }
}

}  // namespace

std::unique_ptr<Field> TextField(Var<std::string> var, int max_length, int width, TextOptions options) {
    return std::make_unique<Text>(std::move(var), max_length, width, std::move(options));
}

std::unique_ptr<Field> NumberField(Var<std::int32_t> var, std::int32_t low, std::int32_t high, int width, bool hex) {
    return std::make_unique<Number>(std::move(var), low, high, width, hex);
}

std::unique_ptr<Field> YesNoField(Var<bool> var) { return std::make_unique<YesNo>(std::move(var)); }

std::unique_ptr<Field> ChoiceField(Var<int> var, std::vector<std::string> texts, int width) {
    return std::make_unique<Choice>(std::move(var), std::move(texts), width);
}

std::unique_ptr<Field> TimeField(Var<std::int32_t> var, std::string picture) {
    return std::make_unique<Pictured<std::int32_t>>(std::move(var), std::move(picture), clock::TimeText, ParseTime,
                                                    "time");
}

std::unique_ptr<Field> DateField(Var<std::uint16_t> var, std::string picture) {
    return std::make_unique<Pictured<std::uint16_t>>(std::move(var), std::move(picture), clock::DateText, ParseDate,
                                                     "date");
}

// Starts with the shared entry processor, so rebinding EntryCommands() affects this screen too.
EntryScreen::EntryScreen(Window& window) : window_(window), commands_(&EntryCommands()) {}

int EntryScreen::Add(std::unique_ptr<Field> field, int row, int col, std::string prompt, int prompt_col, int help) {
    field->row = row;
    field->col = col;
    field->help = help;
    if (!prompt.empty()) AddText(row, prompt_col, std::move(prompt));
    fields_.push_back(std::move(field));
    // The index returned is the field's place in entry order, which Tab and Enter follow whatever
    // its position on screen.
    return Count() - 1;
}

void EntryScreen::AddText(int row, int col, std::string text, std::uint8_t attr) {
    texts_.push_back({row, col, std::move(text), attr});
}

void EntryScreen::AddFrame(Rect area, FrameStyle style, std::string title) {
    groups_.push_back({area, style, std::move(title)});
}

void EntryScreen::SetProtected(int index, bool on) { At(index).protect = on; }

void EntryScreen::SetAllProtected(bool on) {
    for (auto& f : fields_) f->protect = on;
}

bool EntryScreen::Abandons(int command) const {
    return std::find(abandons_.begin(), abandons_.end(), command) != abandons_.end();
}

bool EntryScreen::Editable(int index) const {
    return index >= 0 && index < Count() && !fields_[static_cast<std::size_t>(index)]->protect;
}

void EntryScreen::SetCurrent(int index) {
    if (index >= 0 && index < Count()) current_ = index;
}

void EntryScreen::Reload(int index) {
    // Loading replaces the working copy, so an edit not yet stored in this field is lost.
    At(index).Load();
    if (window_.IsOpen()) Draw();
}

int EntryScreen::VirtualRows() const {
    // Starting from the window height keeps the result at least that large, so the upper limit of
    // the clamp in Show cannot fall below zero.
    int rows = window_.Height();
    for (const auto& f : fields_) rows = std::max(rows, f->row);
    for (const Text& t : texts_) rows = std::max(rows, t.row);
    for (const Group& g : groups_) rows = std::max(rows, g.area.y2);
    return rows;
}

void EntryScreen::Show(int index) {
    if (index < 0 || index >= Count()) return;
    const int row = At(index).row;
    const int height = window_.Height();
    // Scrolls just far enough to bring the row to the nearer edge. With a height of 10 and top_ at
    // 0, row 15 sets top_ to 5 and shows on the last line; going back to row 3 sets top_ to 2 and
    // shows it on the first.
    if (row - top_ < 1) top_ = row - 1;
    if (row - top_ > height) top_ = row - height;
    top_ = std::clamp(top_, 0, VirtualRows() - height);
}

void EntryScreen::DrawField(int index) {
    const Field& f = At(index);
    const int row = f.row - top_;
    if (row < 1 || row > window_.Height()) return;
    const ColourSet& c = window_.Colours();
    // A protected field can be current when nothing is editable; it is then drawn as disabled and
    // without the editing state.
    const bool editing = index == current_ && Editable(index);
    const std::uint8_t attr = Attr(editing ? c.selected : f.protect ? c.disabled : c.field);
    f.Draw(window_.Inner().x1 + f.col - 1, window_.Inner().y1 + row - 1, attr, editing);
}

void EntryScreen::Draw() {
    // Has to come first, since everything drawn below is placed relative to top_.
    Show(current_);
    window_.Clear();
    const Rect& inner = window_.Inner();
    for (const Group& g : groups_) {
        // A frame is drawn only when its top and bottom rows are both inside the window; a partly
        // scrolled one is left out.
        if (g.area.y1 - top_ < 1 || g.area.y2 - top_ > window_.Height()) continue;
        const Rect on_screen{inner.x1 + g.area.x1 - 1, inner.y1 + g.area.y1 - top_ - 1, inner.x1 + g.area.x2 - 1,
                             inner.y1 + g.area.y2 - top_ - 1};
        DrawFrame(on_screen, g.style, Attr(window_.Colours().frame), g.title, Attr(window_.Colours().title));
    }
    for (const Text& t : texts_) window_.Write(t.col, t.row - top_, t.text, t.attr);
    // Hidden first, so no cursor is left over when the current field is not being edited; the
    // field being edited may show it again.
    video::SetCursorShape(video::CursorShape::Hidden);
    for (int i = 0; i < Count(); ++i) {
        if (i != current_) DrawField(i);
    }
    if (current_ < Count()) DrawField(current_);  // last, so that the cursor stays on it
    if (scroll_bar_) window_.DrawScrollBar(current_ + 1, Count());
}

void EntryScreen::Refuse(const std::string& message) {
    if (error_) {
        error_(message);
    } else {
        ErrorBox(message);
    }
}

bool EntryScreen::Leave() {
    // A protected or absent field has nothing to store and does not hold up the move.
    if (!Editable(current_)) return true;
    bool changed = false;
    if (const std::string message = At(current_).Store(changed); !message.empty()) {
        Refuse(message);
        return false;
    }
    // Called after the store, so the hook finds the new value in the variable.
    if (changed && change_hook_) change_hook_(current_);
    return true;
}

bool EntryScreen::MoveInOrder(int delta) {
    const int n = Count();
    for (int k = 1; k <= n; ++k) {
        // The second "+ n" and "% n" bring negative remainders into range: with four fields, one
        // step back from 0 gives 3. At k = n the search is back at the start, so a sole editable
        // field finds itself and the result is still true.
        const int i = ((current_ + delta * k) % n + n) % n;
        if (Editable(i)) {
            current_ = i;
            return true;
        }
    }
    return false;
}

bool EntryScreen::MoveByPlace(int delta) {
    const Field& from = At(current_);
    int best = -1;
    for (int i = 0; i < Count(); ++i) {
        const Field& f = At(i);
        // The product is positive only for rows on the wanted side, so fields on the same row are
        // passed over.
        if (!Editable(i) || (f.row - from.row) * delta <= 0) continue;
        if (best < 0) {
            best = i;
            continue;
        }
        const Field& b = At(best);
        const int rows = std::abs(f.row - from.row), best_rows = std::abs(b.row - from.row);
        // The nearest row wins, then the nearest column; on a full tie the field added first
        // stays.
        if (rows < best_rows || (rows == best_rows && std::abs(f.col - from.col) < std::abs(b.col - from.col))) best = i;
    }
    // Nothing lies further that way, so Down on the bottom row goes to the next field in entry
    // order and wraps round at the end.
    if (best < 0) return MoveInOrder(delta);
    current_ = best;
    return true;
}

void EntryScreen::MovePage(int delta) {
    const int start = current_;
    // With a height of 10, paging down from row 3 gives 13: fields down to row 13 qualify, and the
    // one latest in entry order is taken.
    const int target = At(current_).row + delta * window_.Height();
    // the farthest field that way within a page, else the first or last field
    int pick = -1;
    for (int i = 0; i < Count(); ++i) {
        const int row = At(i).row;
        if (!Editable(i) || (delta > 0 ? row > target : row < target)) continue;
        if (pick < 0 || (delta > 0 ? i > pick : i < pick)) pick = i;
    }
    // The current field qualifies too, so finding only it means that no further field lies within
    // a page; the move then goes to the first or last field.
    if (pick >= 0 && pick != start) {
        current_ = pick;
        return;
    }
    MoveToEnd(delta);
}

void EntryScreen::MoveToEnd(int delta) {
    const int old = current_;
    // Deliberately one place outside the list, so that the first step of MoveInOrder lands on the
    // last or first field. The old index must come back if nothing is editable, since At needs a
    // valid one.
    current_ = delta > 0 ? Count() : -1;
    if (!MoveInOrder(-delta)) current_ = old;
}

int EntryScreen::FieldAt(int x, int y) const {
    const Rect& inner = window_.Inner();
    for (int i = 0; i < Count(); ++i) {
        const Field& f = *fields_[static_cast<std::size_t>(i)];
        const int fy = inner.y1 + f.row - top_ - 1;
        const int fx = inner.x1 + f.col - 1;
        // The row limits leave out fields that are scrolled off, which would otherwise answer
        // clicks on the border or beyond the window.
        if (y == fy && x >= fx && x < fx + f.width && fy >= inner.y1 && fy <= inner.y2) return i;
    }
    return -1;
}

int EntryScreen::Run() {
    window_.Open();
    for (int i = 0; i < Count(); ++i) {
        // After an abandoning command the next Run skips loading that one field, so its unfinished
        // text is still there; the others are read afresh.
        if (i != kept_) At(i).Load();
    }
    kept_ = -1;
    if (!Editable(current_)) MoveInOrder(1);
    for (;;) {
        Draw();
        const int command = commands_->GetCommand();
        // Null when the current field is protected or there are no fields; the moves below test it
        // before they use At(current_).
        Field* field = Editable(current_) ? &At(current_) : nullptr;
        if (command == cmd::kHelp) {
            commands_->Help(current_ < Count() ? At(current_).help : 0);
            continue;
        }
        // The field has first claim on a command, so Left or Home edits the text; only what it
        // declines is treated as movement or an end.
        if (field != nullptr && field->Handle(command, commands_->LastKey())) {
            // The result can be ignored because the yes/no and choice fields return no message
            // from Store.
            if (field->StoresInPlace()) Leave();
            continue;
        }
        if (IsEditing(command)) continue;
        bool ends = false;
        switch (command) {
            case cmd::kUp:
            case cmd::kDown:
                if (field != nullptr && Leave()) MoveByPlace(command == cmd::kUp ? -1 : 1);
                break;
            case cmd::kNextField:
            case cmd::kPrevField:
                if (field != nullptr && Leave()) MoveInOrder(command == cmd::kNextField ? 1 : -1);
                break;
            case cmd::kSelect: {
                // True when no editable field follows; Enter then ends the screen if enter_ends_
                // is set, and otherwise moves on, wrapping to the first editable field.
                bool last = true;
                for (int i = current_ + 1; i < Count(); ++i) last = last && !Editable(i);
                if (enter_ends_ && last) {
                    ends = true;
                } else if (field != nullptr && Leave()) {
                    MoveInOrder(1);
                }
                break;
            }
            case cmd::kPageUp:
            case cmd::kPageDown:
            case cmd::kFirst:
            case cmd::kLast:
                if (field != nullptr && Leave()) {
                    const int delta = command == cmd::kPageUp || command == cmd::kFirst ? -1 : 1;
                    if (command == cmd::kFirst || command == cmd::kLast) {
                        MoveToEnd(delta);
                    } else {
                        MovePage(delta);
                    }
                }
                break;
            case cmd::kMouseClick: {
                const int i = FieldAt(kbd::MouseX(), kbd::MouseY());
                // A click outside the fields gives -1, which Editable rejects. Leave comes last,
                // so the current field is stored only when the click really moves.
                if (Editable(i) && i != current_ && Leave()) current_ = i;
                break;
            }
            default:
                // Returns without Leave or accept_, so the current field's edit is neither checked
                // nor stored, only kept for the next Run.
                if (Abandons(command)) {
                    kept_ = current_;
                    last_ = command;
                    video::SetCursorShape(video::CursorShape::Hidden);
                    return last_;
                }
                // Any other command ends the screen, including a program's own numbers, provided
                // the current field can be stored.
                ends = true;
        }
        if (!ends || !Leave()) continue;
        if (accept_) {
            // A negative index accepts the screen. Otherwise the message is shown, the cursor goes
            // to the field named, and editing goes on; values already stored stay in their
            // variables.
            if (const auto [index, message] = accept_(); index >= 0) {
                Refuse(message);
                SetCurrent(index);
                continue;
            }
        }
        last_ = command;
        video::SetCursorShape(video::CursorShape::Hidden);
        return last_;
    }
}

}  // namespace ormb::kit
