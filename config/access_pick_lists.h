// The access pick lists: several-choice lists of profiles, nodes, file areas or conferences
// whose marks say which may reach what, held in read-only mode; and the IGNORE/SET/CLEAR box of
// the global modify screens with the rule that applies its states to a bit array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/records/bit_set.h"
#include "config/records/sec_level_record.h"
#include "kit/entry.h"
#include "kit/pick_list.h"
#include "kit/window.h"

namespace ormb::config {

constexpr std::string_view kNeedProfile = "Must have at least one security profile";
constexpr std::string_view kProfilesUnreadable = "Unable to load security profiles.";
constexpr std::string_view kProfilesNotUpdated = "Error updating security profiles.";
constexpr std::string_view kConferencesUnreadable = "Error loading conference descriptions.";
constexpr std::string_view kFileAreasUnreadable = "Error loading file area descriptions.";

// Security profiles by list position (from 0); false when the working copy fails.
bool ReadProfileAt(std::size_t place, SecLevelRecord& profile);
bool WriteProfileAt(std::size_t place, const SecLevelRecord& profile);
// Every profile in list order; false after "Unable to load security profiles." when one
// cannot be read.
bool ForEachProfile(const std::function<void(std::size_t place, const SecLevelRecord&)>& each);
// Every profile read again, changed and written back; the first failure ends the pass with
// "Error updating security profiles." and false.
bool UpdateProfiles(const std::function<void(std::size_t place, SecLevelRecord&)>& change);

// List texts read at every draw; a read failure is fatal.
std::string ProfileEntryName(int place);  // place from 1
std::string ConferenceEntry(int entry);   // CONFDESC record entry - 1: "nnn - name"
std::string FileAreaEntry(int area);      // "nnnn - name"

// " (" + the mark (character 7 when chosen) + ") " + rest.
std::string AccessEntry(bool marked, std::string_view rest);

// A several-choice list of `count` entries in `area`, framed with its title unless the title is
// empty; its marks cannot change in read-only mode.
class AccessPickList {
public:
    using EntryText = std::function<std::string(int entry)>;
    AccessPickList(kit::Rect area, int count, EntryText text, int help, std::string title = {});

    kit::PickList& List() { return list_; }
    std::vector<bool> Marks() const;
    void SetMarks(const std::vector<bool>& marks);

    // Entry i is bit i of the array.
    template <std::size_t B, std::size_t N>
    void LoadBits(const BitSet<B, N>& bits) {
        for (int i = 1; i <= list_.Count(); ++i) list_.SetMarked(i, bits.Test(static_cast<std::size_t>(i)));
    }
    template <std::size_t B, std::size_t N>
    void StoreBits(BitSet<B, N>& bits) const {
        for (int i = 1; i <= list_.Count(); ++i) bits.Set(static_cast<std::size_t>(i), list_.Marked(i));
    }

    // Until ESC; answers the last command (4 or 47).
    int RunToEnd();

private:
    kit::Window window_;
    kit::PickList list_;
};

// One bit of every profile as a list of the profiles in list order: marked where `has` answers
// true; at ESC, unless read-only, every profile is read again, given its mark and written back.
// Without profiles, "Must have at least one security profile".
struct ProfileAccess {
    kit::Rect area;
    std::string title;
    int help;
    std::function<bool(const SecLevelRecord&)> has;
    std::function<void(SecLevelRecord&, bool)> give;
    bool scroll_bar = false;
};
void ProfileAccessEditor(const ProfileAccess& access);

// The profiles that may enter conference c (from 0).
void ConferenceAccessEditor(std::uint16_t conference);
// Nodes 1 to 10 of the set; the other nodes' bits stay as they are.
void NodeAccessEditor(NodeSet& nodes);
// File areas 1 to the configured count, headed " " + title + " ACCESS ".
void FileAreaAccessEditor(AccessSet& areas, std::string_view title, int help);
// Conferences as entries 1 to the configured count: entry i is CONFDESC record i - 1.
void ConferencePickEditor(AccessSet& entries, std::string_view title, int help);

// An entry that opens an editor when selected (ENTER); it shows `text`.
std::unique_ptr<kit::Field> PopUpField(std::string text, std::function<void()> open);

// Modify states, one byte per entry.
namespace modify {
constexpr std::uint8_t kIgnore = 0, kSet = 1, kClear = 2;
}

// The IGNORE/SET/CLEAR box: a list in `window` (inside its frame) whose entry i shows the
// state of states[i - 1] and item_text(i). True when a state changed.
bool ModifyFieldBox(kit::Rect window, int item_width, std::span<std::uint8_t> states, std::string_view title,
                    std::string_view column_title, const std::function<std::string(int entry)>& item_text);

// For i from 1 to the states' count: SET sets bit base + i, CLEAR clears it (base 0 or -1).
template <std::size_t B, std::size_t N>
void ApplyModifyStates(std::span<const std::uint8_t> states, BitSet<B, N>& bits, int base) {
    for (std::size_t i = 1; i <= states.size(); ++i) {
        const std::uint8_t state = states[i - 1];
        if (state == modify::kSet || state == modify::kClear) {
            bits.Set(static_cast<std::size_t>(static_cast<int>(i) + base), state == modify::kSet);
        }
    }
}

}  // namespace ormb::config
