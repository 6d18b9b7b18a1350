// Entry screens: prompts and fields inside a window, edited one at a time. Fields are moved
// between with Up and Down (by place), Tab and Shift-Tab and Enter (in order); protected fields
// are shown but skipped. A field's edit is checked and stored when the field is left; a refusal
// shows its message through the error handler and keeps the cursor in the field. Screens taller
// than their window scroll. Run returns the command that ended the screen: quit (4) and the
// commands the program names as abandoning the edit leave without storing the field being
// edited, whose edit the next Run keeps; any other end (done 47 and the program's commands)
// first stores it and runs the screen's accept check.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/command.h"
#include "kit/line_editor.h"
#include "kit/window.h"

namespace ormb::kit {

// Where a field takes its value from and gives it back to.
template <class T>
struct Var {
    std::function<T()> get;
    std::function<void(const T&)> set;
    Var(T& ref) : get([&ref] { return ref; }), set([&ref](const T& v) { ref = v; }) {}  // NOLINT
    Var(std::function<T()> g, std::function<void(const T&)> s) : get(std::move(g)), set(std::move(s)) {}
};

class Field {
public:
    virtual ~Field() = default;

    int row = 1, col = 1;  // inside the window; rows may pass its height (the screen scrolls)
    int width = 1;         // shown width
    int help = 0;
    bool protect = false;

    // The variable into the edit; before the screen runs and on Reload.
    virtual void Load() = 0;
    // Checks the edit and stores it: an empty text when stored (`changed` tells whether the
    // variable took a new value), else the refusal's message.
    virtual std::string Store(bool& changed) = 0;
    // An editing command; false when the field does not take it.
    virtual bool Handle(int command, KitKey key) = 0;
    virtual void Draw(int x, int y, std::uint8_t attr, bool editing) const = 0;
    // Toggles and choices change their value at once ("in place").
    virtual bool StoresInPlace() const { return false; }
};

// Text: the line editor over the picture; `check` may refuse a text with a message, `convert`
// turns the edit into what is stored.
struct TextOptions {
    std::string picture;
    bool masked = false;
    std::function<std::string(const std::string&)> check;
    std::function<std::string(const std::string&)> convert;
};
std::unique_ptr<Field> TextField(Var<std::string> var, int max_length, int width, TextOptions options = {});

// A whole number in a range, decimal (picture of "9"s, or "#" when negatives are allowed) or
// hexadecimal (picture "K", shown with leading zeros).
std::unique_ptr<Field> NumberField(Var<std::int32_t> var, std::int32_t low, std::int32_t high, int width,
                                   bool hex = false);

// "Y" or "N": Y and N set it, Space, "+" and "-" toggle.
std::unique_ptr<Field> YesNoField(Var<bool> var);

// One of the texts by index (0-based): Space and "+" step forward, "-" back, both wrapping. A
// stored index outside the texts shows the first and is kept until the choice is stepped.
std::unique_ptr<Field> ChoiceField(Var<int> var, std::vector<std::string> texts, int width);

// A time of day in seconds (picture of "h", "m", "s" runs, such as "hh:mm") and a date as a day
// number (picture such as "mm/dd/yy"; all blank is no date).
std::unique_ptr<Field> TimeField(Var<std::int32_t> var, std::string picture);
std::unique_ptr<Field> DateField(Var<std::uint16_t> var, std::string picture);

class EntryScreen {
public:
    explicit EntryScreen(Window& window);

    // Adds a field with its prompt (drawn at prompt_col of the field's row); returns its index
    // (0-based, the order of entry).
    int Add(std::unique_ptr<Field> field, int row, int col, std::string prompt = {}, int prompt_col = 1,
            int help = 0);
    void AddText(int row, int col, std::string text, std::uint8_t attr = 0);
    // A frame around a group of fields, in the window's rows and columns, with its title; shown
    // while all of it is in view.
    void AddFrame(Rect area, FrameStyle style, std::string title = {});
    Field& At(int index) { return *fields_[static_cast<std::size_t>(index)]; }
    int Count() const { return static_cast<int>(fields_.size()); }

    void SetProtected(int index, bool on);
    void SetAllProtected(bool on);
    // Runs after a field's value changed: when it was left changed or stepped in place.
    void SetChangeHook(std::function<void(int index)> hook) { change_hook_ = std::move(hook); }
    // The accept check when the screen ends: the field to go to and the message, or -1.
    void SetAcceptCheck(std::function<std::pair<int, std::string>()> check) { accept_ = std::move(check); }
    // Where refusals go; the kit's error box when not set.
    void SetErrorHandler(std::function<void(const std::string&)> handler) { error_ = std::move(handler); }
    void SetEnterEndsOnLastField(bool on) { enter_ends_ = on; }
    void SetScrollBar(bool on) { scroll_bar_ = on; }
    void SetCommands(CommandProcessor& commands) { commands_ = &commands; }
    // An ending command that abandons the edit as quit does (such as an abort that asks
    // before it discards): a value the field would refuse does not hold it back.
    void AddAbandonCommand(int command) { abandons_.push_back(command); }

    int Current() const { return current_; }
    void SetCurrent(int index);
    void Reload(int index);  // the variable into the field again, and redraw
    void Draw();

    int Run();
    int LastCommand() const { return last_; }

private:
    bool Editable(int index) const;
    bool Abandons(int command) const;
    bool MoveInOrder(int delta);
    bool MoveByPlace(int delta);
    void MovePage(int delta);
    void MoveToEnd(int delta);  // the last field (delta > 0) or the first
    bool Leave();  // stores the current field; false when refused
    void Refuse(const std::string& message);
    void Show(int index);
    void DrawField(int index);
    int FieldAt(int x, int y) const;
    int VirtualRows() const;

    struct Text {
        int row, col;
        std::string text;
        std::uint8_t attr;
    };
    struct Group {
        Rect area;
        FrameStyle style;
        std::string title;
    };

    Window& window_;
    std::vector<std::unique_ptr<Field>> fields_;
    std::vector<Text> texts_;
    std::vector<Group> groups_;
    std::function<void(int)> change_hook_;
    std::function<std::pair<int, std::string>()> accept_;
    std::function<void(const std::string&)> error_;
    CommandProcessor* commands_;
    std::vector<int> abandons_{cmd::kQuit};
    int kept_ = -1;  // the field being edited when the screen was abandoned: Run keeps its edit
    bool enter_ends_ = false;
    bool scroll_bar_ = false;
    int current_ = 0;
    int top_ = 0;  // virtual rows scrolled off the top
    int last_ = 0;
};

}  // namespace ormb::kit
