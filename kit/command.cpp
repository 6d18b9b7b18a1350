/*
 * Turns keys into command numbers for the kit's screen objects. GetCommand takes keys from
 * NextKey, folds them to the kit's codes, and tries two-key sequences before the single-key table.
 * LastKey keeps the key behind the command, so a caller given kChar can fetch the character. The
 * rest builds one shared processor per kind of object and hands out references, so a rebinding
 * holds wherever that kind is used.
 */
#include "kit/command.h"

#include <array>

namespace ormb::kit {

void CommandProcessor::Bind(KitKey key, int command) { table_[key] = command; }

void CommandProcessor::Bind(KitKey first, KitKey second, int command) {
    sequences_[{first, second}] = command;
}

void CommandProcessor::Unbind(KitKey key) { table_.erase(key); }

// Pairs sort by first key, then second, so lower_bound from {key, 0} lands on the smallest
// sequence starting with key, if there is one.
bool CommandProcessor::IsPrefix(KitKey key) const {
    const auto it = sequences_.lower_bound({key, 0});
    return it != sequences_.end() && it->first.first == key;
}

// A binding wins over the character rule: Space gives kToggleMark where it is bound and kChar
// elsewhere. Unbound, 1Bh lies below 20h and 5100h above FFh, so both give kNone.
int CommandProcessor::CommandOf(KitKey key) const {
    if (const auto it = table_.find(key); it != table_.end()) return it->second;
    return key >= 0x20 && key <= 0xFF ? cmd::kChar : cmd::kNone;
}

namespace {

// The processor's idle hook stands in for the keyboard's while it waits.
class IdleHookScope {
public:
    explicit IdleHookScope(const std::function<void()>& hook) : outer_(kbd::SetIdleHook(hook)) {}
    ~IdleHookScope() { kbd::SetIdleHook(std::move(outer_)); }
    IdleHookScope(const IdleHookScope&) = delete;
    IdleHookScope& operator=(const IdleHookScope&) = delete;

private:
    kbd::IdleHook outer_;
};

}  // namespace

kbd::KeyCode CommandProcessor::NextKey() {
    // An installed reader bypasses the keyboard, and the idle hook with it.
    if (reader_) return reader_();
    IdleHookScope scope(idle_);
    return kbd::ReadKey();
}

int CommandProcessor::GetCommand() {
    for (;;) {
        last_key_ = KitKeyOf(NextKey());
        if (IsPrefix(last_key_)) {
            // Saved because the next read overwrites last_key_; after a completed sequence LastKey
            // gives the second key.
            const KitKey first = last_key_;
            last_key_ = KitKeyOf(NextKey());
            if (const auto it = sequences_.find({first, last_key_}); it != sequences_.end()) return it->second;
            continue;
        }
        if (const int command = CommandOf(last_key_); command != cmd::kNone) return command;
    }
}

void CommandProcessor::Help(int topic) const {
    if (help_) help_(topic);
}

namespace {

struct Binding {
    kbd::KeyCode key;
    int command;
};

void BindAll(CommandProcessor& p, std::initializer_list<Binding> bindings) {
    for (const Binding& b : bindings) p.Bind(KitKeyOf(b.key), b.command);
}

// Keys every object understands.
void BindCommon(CommandProcessor& p) {
    using namespace kbd::keys;
    BindAll(p, {{kEnter, cmd::kSelect}, {kEsc, cmd::kQuit}, {kMouseRight, cmd::kQuit},
                {kMouseLeft, cmd::kMouseClick}, {kF1, cmd::kHelp}, {kUp, cmd::kUp}, {kDown, cmd::kDown},
                {kLeft, cmd::kLeft}, {kRight, cmd::kRight}, {kHome, cmd::kHome}, {kEnd, cmd::kEnd},
                {kPgUp, cmd::kPageUp}, {kPgDn, cmd::kPageDown}, {kCtrlPgUp, cmd::kFirst}, {kCtrlPgDn, cmd::kLast}});
}

void BindEditing(CommandProcessor& p) {
    using namespace kbd::keys;
    BindAll(p, {{kBackspace, cmd::kBackspace}, {0x1519, cmd::kClearLine} /* Ctrl-Y */, {kDel, cmd::kDeleteChar},
                {kIns, cmd::kInsertToggle}, {kCtrlLeft, cmd::kWordLeft}, {kCtrlRight, cmd::kWordRight}});
}

// The order must match the initialiser list in Processors, which is indexed by these values.
enum Kind { kPick, kMenu, kEntry, kEditor, kHelpWindow, kKinds };

CommandProcessor Defaults(Kind kind) {
    CommandProcessor p;
    BindCommon(p);
    switch (kind) {
        case kPick: p.Bind(' ', cmd::kToggleMark); break;
        case kEntry:
            BindEditing(p);
            BindAll(p, {{kbd::keys::kTab, cmd::kNextField}, {kbd::keys::kShiftTab, cmd::kPrevField}});
            break;
        case kEditor: BindEditing(p); break;
        case kMenu:
        case kHelpWindow:
        case kKinds: break;
    }
    return p;
}

std::array<CommandProcessor, kKinds>& Processors() {
    static std::array<CommandProcessor, kKinds> processors = {
        Defaults(kPick), Defaults(kMenu), Defaults(kEntry), Defaults(kEditor), Defaults(kHelpWindow)};
    return processors;
}

}  // namespace

CommandProcessor& PickListCommands() { return Processors()[kPick]; }
CommandProcessor& MenuCommands() { return Processors()[kMenu]; }
CommandProcessor& EntryCommands() { return Processors()[kEntry]; }
CommandProcessor& EditorCommands() { return Processors()[kEditor]; }
CommandProcessor& HelpCommands() { return Processors()[kHelpWindow]; }

void ResetCommandProcessors() {
    auto& p = Processors();
    // Assigns into the existing elements, so references handed out earlier stay valid; their
    // hooks, key reader and help handler are reset along with the bindings.
    for (int k = 0; k < kKinds; ++k) p[static_cast<std::size_t>(k)] = Defaults(static_cast<Kind>(k));
}

}  // namespace ormb::kit
