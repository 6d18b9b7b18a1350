/*
 * Checks the helpers behind the configuration screens: path fields, a bounded list, a bit set over
 * borrowed bytes, prompts, option flags, formats, protocol letters and menus. Several tests walk a
 * table that pairs an input with its exact result, and stream the input so that a failure names
 * its case. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/definition_layout.h"
#include "config/general_screens.h"
#include "config/menu_screens.h"
#include "config/support_objects.h"

namespace ormb::config {
namespace {

// Conversion drops trailing blanks first, then adds the missing "\", except after a bare "C:" or
// when nothing is left. The added character counts toward the limit: 66 characters grow to 67,
// while 67 without a final "\" leave no room and are reported.
TEST(PathField, ChecksAndConvertsAsStored) {
    struct Case {
        std::string typed;
        std::string error;
        std::string stored;
    };
    const std::string full(66, 'A');
    const std::vector<Case> cases = {
        {"C:\\QX30\\DATA", "", "C:\\QX30\\DATA\\"},
        {"C:\\QX30\\DATA\\", "", "C:\\QX30\\DATA\\"},
        {"C:", "", "C:"},
        {"", "", ""},
        {"   ", "", ""},
        {"C:\\A   ", "", "C:\\A\\"},
        {full, "", full + "\\"},                                         // 66: room for the "\"
        {full + "B", "Path must end with a '\\'", full + "B"},           // 67 without "\"
        {full + "\\", "", full + "\\"},                                   // 67 with it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathFieldError(c.typed, kPathLength), c.error) << c.typed;
        if (c.error.empty()) {
            EXPECT_EQ(ConvertPath(c.typed, kPathLength), c.stored) << c.typed;
        }
    }
}

TEST(PointerList, KeepsOrderCapacityAndRemovesTheFirstEqual) {
    PointerList<int> list(3);
    for (int v : {7, 8, 7, 9}) list.AddPointer(v);  // the fourth does not fit
    ASSERT_EQ(list.PointerCount(), 3);
    EXPECT_EQ(list.GetPointer(1), 7);
    EXPECT_EQ(list.GetPointer(3), 7);
    // Positions count from 1 and later entries move down to close the gap, so 8, 7 remain and the
    // freed place can take the 9 below.
    list.RemovePointer(7);
    ASSERT_EQ(list.PointerCount(), 2);
    EXPECT_EQ(list.GetPointer(1), 8);  // what was the second
    EXPECT_EQ(list.GetPointer(2), 7);
    list.RemovePointer(5);
    EXPECT_EQ(list.PointerCount(), 2);
    list.AddPointer(9);
    EXPECT_EQ(list.GetPointer(3), 9);
}

TEST(ExternalBitSet, WorksOnTheCallersBytes) {
    std::uint8_t bytes[3] = {0x00, 0xFF, 0x00};
    int status = 0;
    // Bit n lies in byte n / 8 under the mask 1 << (n % 8): bit 19 is 0x08 of byte 2, and clearing
    // bit 9 turns byte 1 from 0xFF into 0xFD.
    auto set = ExternalBitSet::InitExternalBitSet(bytes, 20, status);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(status, 0);
    set->Set(0);
    set->Set(19);
    set->Set(20);  // past the count: nothing
    set->Clear(9);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0xFD);
    EXPECT_EQ(bytes[2], 0x08);
    EXPECT_TRUE(set->Test(8));
    EXPECT_FALSE(set->Test(9));
    EXPECT_FALSE(set->Test(20));
    EXPECT_EQ(set->FindNext(1), 8u);
    EXPECT_EQ(set->FindNext(16), 19u);
    set->ClearAll();
    // With no set bit left the search answers the count, here 20, which is no valid bit number.
    EXPECT_EQ(set->FindNext(0), 20u);
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2], 0);

    // A count of 0 makes a valid, empty set, while 65535 is refused with an empty optional and a
    // status.
    EXPECT_EQ(ExternalBitSet::InitExternalBitSet(bytes, 0, status)->Count(), 0u);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(ExternalBitSet::InitExternalBitSet(bytes, 65535, status).has_value());
    EXPECT_EQ(status, 8501);
}

TEST(HeapString, KeepsAtMost79Characters) {
    EXPECT_EQ(HeapString("C:\\QX30").Text(), "C:\\QX30");
    EXPECT_EQ(HeapString(std::string(90, 'x')).Text(), std::string(79, 'x'));
}

TEST(NumberedPrompt, EndsWithTheColonAtColumn50) {
    for (int n : {1, 9, 10, 16}) {
        const std::string p = NumberedPrompt(n, "Network type");
        // One-digit numbers start a column further right, which lines up the periods at column 9;
        // the text is then 43 characters long instead of 44.
        const int first = n < 10 ? 8 : 7;
        EXPECT_EQ(first + static_cast<int>(p.size()) - 1, 50) << n;
        EXPECT_EQ(p.back(), ':');
        EXPECT_EQ(p.substr(0, p.find(' ') + 1), std::to_string(n) + ". ");
    }
}

TEST(Options, ElementsAndSwapChoice) {
    EXPECT_EQ(OptionElement(kOptVerifyLocation), 14u);
    EXPECT_EQ(OptionElement(kOptDynamicKeywords), 15u);
    EXPECT_EQ(OptionElement(kOptCopyFromCdRom), 26u);
    struct Case {
        OptionFlags flags;
        int choice;
    };
    for (const Case& c : {Case{0, 0}, Case{1u << 11, 1}, Case{1u << 23, 2}, Case{1u << 11 | 1u << 23, 1}}) {
        OptionArray options = UnpackOptionFlags(c.flags);
        EXPECT_EQ(SwapChoice(options), c.choice) << c.flags;
        SetSwapChoice(options, SwapChoice(options));
        // Bit 11 wins when both swap bits are set, and storing that choice clears bit 23. The
        // other cases come back unchanged.
        EXPECT_EQ(PackOptionFlags(options), c.choice == 1 ? 1u << 11 : c.flags) << c.flags;
    }
}

// Upper-case HH is the 12-hour clock here and lower-case hh the 24-hour one, so the same sample
// time shows as 03:30 or 15:30. Choices count from 1, and 0 means that no format matches.
TEST(Formats, SamplesAndStoredChoices) {
    EXPECT_EQ(DateFormatSample("mm/dd/yy"), "11/17/67 (MM/DD/YY)");
    EXPECT_EQ(DateFormatSample("yyyy/dd/mm"), "1967/17/11 (YYYY/DD/MM)");
    EXPECT_EQ(TimeFormatSample("HH:mmt"), "03:30p");
    EXPECT_EQ(TimeFormatSample("HH:mmte"), "03:30pm");
    EXPECT_EQ(TimeFormatSample("hh:mm"), "15:30");
    EXPECT_EQ(FormatChoice(DateFormats(), "dd/mm/yyyy"), 3);
    EXPECT_EQ(FormatChoice(TimeFormats(), "hh:mm"), 2);
    EXPECT_EQ(FormatChoice(TimeFormats(), "hh:mm:ss"), 0);
    EXPECT_EQ(FormatChoice(DateFormats(), "MM/DD/YY"), 0);  // compared exactly
}

TEST(ProtocolLetters, SetAndRepeats) {
    for (char c : std::string(" !0@BDEHIJLMNPQRTUVW")) EXPECT_TRUE(ProtocolLetterAllowed(c)) << c;
    for (char c : std::string("ACFGKOSXYZ[a\x1F")) EXPECT_FALSE(ProtocolLetterAllowed(c)) << c;
    struct Case {
        std::string letters;
        int repeated;
    };
    // The result is the position, from 1, of the earlier letter of an equal pair, not a number of
    // repeats: in the last case D stands at 2 and 10, giving 2. Blanks do not count as repeats.
    const std::vector<Case> cases = {
        {"          ", 0}, {"BDEHIJLMNP", 0}, {"B  B      ", 1}, {" ZDZ D    ", 2}, {"BD       D", 2}};
    for (const Case& c : cases) {
        ExternalProtocolTable t{};
        std::memcpy(t.letter, c.letters.data(), kProtocolCount);
        EXPECT_EQ(ValidateProtocolLetters(t), c.repeated) << c.letters;
    }
}

TEST(Menus, ActivitiesAndTheirCheck) {
    // Indexed by menu number, so it needs an entry for each menu below kMenuCount.
    const int counts[] = {22, 15, 20, 17};
    for (std::uint8_t m = 0; m < kMenuCount; ++m) {
        EXPECT_EQ(MenuActivityCount(m), counts[m]);
        EXPECT_FALSE(MenuActivityName(m, counts[m]).empty());
        EXPECT_TRUE(MenuActivityName(m, counts[m] + 1).empty());
        for (int i = 1; i <= counts[m]; ++i) EXPECT_LE(MenuActivityName(m, i).size(), 22u);
    }
    EXPECT_EQ(MenuTitle(kMessageMenu), "Message Menu Definition");
    EXPECT_EQ(MenuActivityName(kSysopMenu, 12), "Node management");

    struct Case {
        std::string letters;
        std::vector<int> sequences;
        MenuRepeat::Kind kind;
        int item;
    };
    using K = MenuRepeat::Kind;
    // The item is the later one of the equal pair, unlike with the protocol letters: the second A
    // of "ABAD" gives 3.
    const std::vector<Case> cases = {
        {"ABCD", {1, 2, 3, 4}, K::kNone, 0},
        {"ABCD", {4, 3, 1, 2}, K::kNone, 0},
        {"ABAD", {1, 2, 3, 4}, K::kLetter, 3},
        {"A  D", {1, 2, 3, 4}, K::kLetter, 3},      // blanks repeat too
        {"ABCD", {1, 2, 2, 4}, K::kSequence, 3},
        {"ABCB", {1, 1, 3, 4}, K::kSequence, 2},    // the earlier item's repeat comes first
        {"ABCDA", {1, 2, 3, 4, 5}, K::kNone, 0},   // beyond the count
    };
    for (const Case& c : cases) {
        MenuBlock b{};
        std::memcpy(b.letter, c.letters.data(), c.letters.size());
        for (std::size_t i = 0; i < c.sequences.size(); ++i) b.sequence[i] = static_cast<std::uint8_t>(c.sequences[i]);
        const MenuRepeat r = ValidateMenu(b, 4);
        EXPECT_EQ(r.kind, c.kind) << c.letters;
        EXPECT_EQ(r.item, c.item) << c.letters;
    }
}

}  // namespace
}  // namespace ormb::config
