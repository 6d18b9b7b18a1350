/*
 * Checks how a prompt set is loaded, edited and saved in its record form (.DAT) and its text form
 * (.ASC), with defaults taken from a .DEF file of the same base name. A test writes host files,
 * loads them through a DOS path, and then compares the set's texts or the bytes a save produced.
 * The set and the list of reported messages belong to the fixture, and messages pile up until
 * cleared, so loops that check them per case clear them first. A .DEF with too few records adds a
 * message of its own, which is why tests that expect no messages write a matching one.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime/heap.h"
#include "promptedit/prompt_file.h"
#include "tests/promptedit/prompt_fixture.h"

namespace ormb::promptedit::testing {
namespace {

using Strings = std::vector<std::string>;

// Prompt numbers start at 1 and include Count(), so prompt n lands at index n - 1. An empty set
// gives an empty list.
std::vector<std::string> Texts(const PromptSet& set) {
    std::vector<std::string> texts;
    for (int n = 1; n <= set.Count(); ++n) texts.push_back(set.Text(n));
    return texts;
}

std::vector<std::string> Defaults(const PromptSet& set) {
    std::vector<std::string> texts;
    for (int n = 1; n <= set.Count(); ++n) texts.push_back(set.DefaultText(n));
    return texts;
}

// Lists the direct entries of the directory with their case as stored on the host. The set makes
// the comparison independent of directory order, and a leftover temporary file would show up as an
// extra name.
std::set<std::string> HostNames(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
    return names;
}

// Every prompt form the two file forms must carry: line breaks in every arrangement, carets
// that are no code, tildes, leading and trailing blanks, high and control characters, the
// empty prompt and the full 128 characters, ^Z included. Not carried by the text form, so not
// here: a literal "^J" or "^M" and 128 line breaks (256 characters in a line).
std::vector<std::string> SpecialPrompts() {
    // The form with 64 CR, 63 LF and "~" sits exactly on the limit of the text form: 127 breaks
    // take two characters each, and 254 + 1 fills the 255 characters of a line.
    const std::vector<std::string> forms = {
        "",
        "Plain prompt",
        "Two trailing blanks  ",
        "   leading blanks",
        " ",
        "Line one\r\nLine two",
        "\r\n",
        "\n\r",
        "Only LF\nhere",
        "Only CR\rhere",
        "Ends in CR LF\r\n",
        "\r\nStarts with CR LF",
        "Caret ^ alone",
        "Ends in a caret ^",
        "^",
        "^^",
        "Caret codes ^A ^j ^m ^Z",
        "Tilde ~ inside",
        "Trailing tildes~~",
        "~",
        "@SUB@ and @USER@ codes",
        std::string("\x01\x02\x07\x08\x09\x0B\x0C\x1B\x7F"),
        std::string("Ctrl-Z \x1A inside"),
        std::string("\x1A"),
        std::string("\x80\x9A\xB0\xB1\xB2\xC4\xCD\xDB\xFE\xFF"),
        std::string(128, 'x'),
        std::string(127, ' ') + "z",
        std::string(64, '\r') + std::string(63, '\n') + "~",
        std::string("Mixed ^\r^\n~ \x1B[1;33m colour\r\n  "),
    };
    std::vector<std::string> prompts;
    // The size is tested only between rounds. With 29 forms, ten rounds give 290 prompts, so an
    // eleventh runs to 319 and the resize below cuts the list to 300.
    for (int round = 0; prompts.size() < 300; ++round) {
        for (const std::string& form : forms) {
            // Round 0 keeps the forms bare, which matters for trailing blanks and line breaks,
            // since a suffix would move them inside the text. Forms that already have 128
            // characters lose the suffix again in the cut below.
            std::string prompt = form + (round == 0 ? "" : " #" + std::to_string(round));
            prompts.push_back(prompt.substr(0, 128));
        }
    }
    prompts.resize(300);
    return prompts;
}

using PromptFiles = PromptDrive;

TEST_F(PromptFiles, RoundTripThroughTheTextFormIsByteExact) {
    const std::string original = DatBytes(SpecialPrompts());
    MakeFile("VRTEXT.DAT", original);
    // The same .DEF serves both loads, because VRTEXT.DAT and VRTEXT.ASC share their base name.
    MakeFile("VRTEXT.DEF", original);
    ASSERT_TRUE(prompts_.LoadPromptsDat("C:\\VRTEXT.DAT"));
    ASSERT_EQ(prompts_.Count(), 300);
    ASSERT_TRUE(prompts_.SavePromptsAsc("C:\\VRTEXT.ASC"));

    // A second set starts empty, so its texts can only come from the .ASC file. It reports into
    // the same list, and the final check for no messages therefore covers both sets.
    PromptSet reloaded([this](std::string_view m) { messages_.emplace_back(m); });
    ASSERT_TRUE(reloaded.LoadPromptsAsc("C:\\VRTEXT.ASC"));
    EXPECT_EQ(Texts(reloaded), SpecialPrompts());
    ASSERT_TRUE(reloaded.SavePromptsDat("C:\\COPY.DAT"));
    EXPECT_EQ(HostContent("COPY.DAT"), original);
    EXPECT_EQ(messages_, Strings{});
}

TEST_F(PromptFiles, TextFormLinesAreEncodedAndEndInCrLf) {
    MakeFile("P.DAT", DatBytes({"Hello\r\nWorld", "Two  ", "", "A^B~"}));
    ASSERT_TRUE(prompts_.LoadPromptsDat("C:\\P.DAT"));
    ASSERT_TRUE(prompts_.SavePromptsAsc("C:\\P.ASC"));
    // Only CR and LF are encoded. Trailing blanks are written as they are, the empty prompt
    // becomes an empty line, and a caret that starts no code is left alone.
    EXPECT_EQ(HostContent("P.ASC"), "Hello^M^JWorld\r\nTwo  \r\n\r\nA^B~\r\n");
}

// The raw bytes of a text file and the prompts they must load as; the test also writes those
// prompts as the defaults.
struct TextLoadCase {
    std::string file;
    Strings prompts;
};

TEST_F(PromptFiles, LoadsTheTextForm) {
    std::string breaks;
    for (int i = 0; i < 128; ++i) breaks += "^J";
    // A line end closes a prompt rather than opening another, so a final one adds no empty prompt,
    // while an empty line in between does. ^Z is dropped only at the very end of the file, where a
    // run of them counts as the end mark; with text after it, it stays part of the prompt. A CR
    // without LF is kept too.
    const TextLoadCase cases[] = {
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"unix\nlines\n", {"unix", "lines"}},
        {"no final end", {"no final end"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"x^My^Jz\r\n^\r\n^Q\r\n", {"x\ry\nz", "^", "^Q"}},
        {"before\r\n\x1A" "after\r\n", {"before", "\x1A" "after"}},
        {"end mark\r\n\x1A", {"end mark"}},
        {"padded\r\n\x1A\x1A\x1A", {"padded"}},
        {"no line end\x1A", {"no line end"}},
        {"cr\r", {"cr\r"}},
        {std::string(200, 'a') + "\r\n", {std::string(128, 'a')}},
        // A line is read into 255 characters before it is decoded: the last "^J" is cut in two.
        {breaks + "\r\n", {std::string(127, '\n') + "^"}},
    };
    for (const auto& c : cases) {
        MakeFile("T.ASC", c.file);
        // Writing the expected prompts as defaults keeps the record counts equal. Too few defaults
        // would report a message and break the check after the loop.
        MakeFile("T.DEF", DatBytes(c.prompts));
        ASSERT_TRUE(prompts_.LoadPromptsAsc("C:\\T.ASC")) << c.file;
        EXPECT_EQ(Texts(prompts_), c.prompts) << c.file;
        EXPECT_EQ(prompts_.FileName(), "C:\\T.ASC");
    }
    EXPECT_EQ(messages_, Strings{});
}

TEST_F(PromptFiles, LoadsTheRecordForm) {
    // The 14 extra bytes are less than a 129-byte record, so they must not count as prompt 219.
    MakeFile("VRTEXT.DAT", DatBytes(NumberedPrompts(218)) + "partial record");
    MakeFile("VRTEXT.DEF", DatBytes(NumberedPrompts(218)));
    ASSERT_TRUE(prompts_.LoadPromptsDat("C:\\vrtext.dat"));
    EXPECT_EQ(prompts_.Count(), 218);
    EXPECT_EQ(Texts(prompts_), NumberedPrompts(218));
    // The name is kept as the caller spelled it, although the host file is in upper case.
    EXPECT_EQ(prompts_.FileName(), "C:\\vrtext.dat");
    EXPECT_EQ(messages_, Strings{});
}

TEST_F(PromptFiles, ClampsLengthBytesAndIgnoresTails) {
    std::string bytes = DatBytes({std::string(128, 'L'), "short"});
    bytes[0] = static_cast<char>(0xC8);             // 200: more than the field holds
    // A record is a length byte and 128 bytes of text. The second one starts at 129, its text at
    // 130, and the five letters of "short" end before offset 135, the first unused byte.
    bytes[129 + 1 + 5] = 'G';                       // garbage after a short text
    MakeFile("BAD.DAT", bytes);
    MakeFile("BAD.DEF", bytes);
    ASSERT_TRUE(prompts_.LoadPromptsDat("C:\\BAD.DAT"));
    EXPECT_EQ(Texts(prompts_), (Strings{std::string(128, 'L'), "short"}));
    EXPECT_EQ(Defaults(prompts_), Texts(prompts_));
    ASSERT_TRUE(prompts_.SavePromptsDat("C:\\GOOD.DAT"));
    // Saving writes the length as 128 and clears the unused tail, so neither altered byte survives
    // a load and save.
    EXPECT_EQ(HostContent("GOOD.DAT"), DatBytes({std::string(128, 'L'), "short"}));
}

TEST_F(PromptFiles, FailedLoadsLeaveAnEmptySet) {
    MakeFile("GOOD.DAT", DatBytes({"kept?"}));
    MakeFile("EMPTY.DAT", "");
    MakeFile("SHORT.DAT", "less than one record");
    MakeFile("EMPTY.ASC", "");
    MakeFile("EOF.ASC", "\x1A\x1A");
    using Load = bool (PromptSet::*)(std::string_view);
    // SHORT.DAT holds less than one record and EOF.ASC nothing but end marks, so both count as
    // having no prompts, just like the empty files.
    const std::pair<Load, std::string> cases[] = {
        {&PromptSet::LoadPromptsDat, "C:\\EMPTY.DAT"}, {&PromptSet::LoadPromptsDat, "C:\\SHORT.DAT"},
        {&PromptSet::LoadPromptsDat, "C:\\MISSING.DAT"}, {&PromptSet::LoadPromptsAsc, "C:\\EMPTY.ASC"},
        {&PromptSet::LoadPromptsAsc, "C:\\EOF.ASC"}, {&PromptSet::LoadPromptsAsc, "C:\\MISSING.ASC"},
    };
    for (const auto& [load, name] : cases) {
        // A good load before each case gives the failing one something to discard; otherwise the
        // zero count and empty name could be left from the case before.
        ASSERT_TRUE(prompts_.LoadPromptsDat("C:\\GOOD.DAT"));
        prompts_.SetModified(true);
        EXPECT_FALSE((prompts_.*load)(name)) << name;
        EXPECT_EQ(prompts_.Count(), 0) << name;
        EXPECT_EQ(prompts_.FileName(), "") << name;
        EXPECT_TRUE(prompts_.Modified()) << "loading leaves the flag alone";
    }
}

TEST_F(PromptFiles, RefusesToLoadBeyondTheHeap) {
    MakeFile("BIG.DAT", DatBytes(NumberedPrompts(218)));
    MakeFile("BIG.DEF", DatBytes(NumberedPrompts(218)));
    // Each prompt needs room for its text and its default, 129 bytes apiece: 218 * 2 * 129 =
    // 56244. One byte less must refuse the load, and the exact amount must leave nothing free.
    rt::SetHeapBudget(218 * 2 * 129 - 1);
    EXPECT_FALSE(prompts_.LoadPromptsDat("C:\\BIG.DAT"));
    EXPECT_EQ(prompts_.Count(), 0);
    EXPECT_EQ(messages_, Strings{"Not enough free memory to load prompts"});

    rt::SetHeapBudget(218 * 2 * 129);
    EXPECT_TRUE(prompts_.LoadPromptsDat("C:\\BIG.DAT"));
    EXPECT_EQ(rt::MemAvail(), 0);
    EXPECT_TRUE(prompts_.LoadPromptsDat("C:\\BIG.DAT")) << "a reload gives the old room back first";
    rt::SetHeapBudget(0);
}

// A .DEF file to try: whether it exists, how many records it gets, and whether the load must
// complain. The last also decides which defaults are expected.
struct DefaultsCase {
    const char* what;
    bool def_file;
    int def_records;
    bool message;
};

TEST_F(PromptFiles, DefaultsComeFromTheDefFile) {
    const Strings texts = {"one", "two", "three"};
    const Strings defaults = {"first", "second", "third", "fourth"};
    const DefaultsCase cases[] = {
        {"as many records", true, 3, false},
        {"more records", true, 4, false},
        {"one record short", true, 2, true},
        {"empty", true, 0, true},
        {"missing", false, 0, true},
    };
    for (const auto& c : cases) {
        // Without this the "missing" case would find the .DEF left by the "empty" case.
        std::filesystem::remove(Host("DIR/PROMPTS.DEF"));
        MakeFile("DIR/PROMPTS.DAT", DatBytes(texts));
        if (c.def_file) MakeFile("DIR/PROMPTS.DEF", DatBytes(Strings(defaults.begin(), defaults.begin() + c.def_records)));
        messages_.clear();
        ASSERT_TRUE(prompts_.LoadPromptsDat("C:\\DIR\\PROMPTS.DAT")) << c.what;
        // Defaults are taken all or none. With two records for three prompts the texts themselves
        // become the defaults, not a mix of both; a surplus fourth record is ignored. The load
        // succeeds either way.
        const Strings expected = c.message ? texts : Strings(defaults.begin(), defaults.begin() + 3);
        EXPECT_EQ(Defaults(prompts_), expected) << c.what;
        EXPECT_EQ(messages_, c.message ? Strings{"Invalid prompt definition file"} : Strings{}) << c.what;
    }
}

TEST_F(PromptFiles, EditingAndRestoringDefaults) {
    MakeFile("P.DAT", DatBytes({"text one", "text two"}));
    MakeFile("P.DEF", DatBytes({"default one", "default two"}));
    ASSERT_TRUE(prompts_.LoadPromptsDat("C:\\P.DAT"));
    // Text beyond the 128 characters of a record is cut off, not refused.
    prompts_.SetText(2, std::string(130, 'n'));
    EXPECT_EQ(prompts_.Text(2), std::string(128, 'n'));
    prompts_.RestoreDefault(1);
    EXPECT_EQ(Texts(prompts_), (Strings{"default one", std::string(128, 'n')}));
    // Neither an edit nor a restore may touch the defaults, or a later restore would bring back
    // the wrong text.
    EXPECT_EQ(Defaults(prompts_), (Strings{"default one", "default two"}));
    EXPECT_FALSE(prompts_.Modified()) << "the set's flag is the editor's to set";
}

TEST_F(PromptFiles, SaveReplacesTheFileWhole) {
    MakeFile("P.DAT", DatBytes(NumberedPrompts(5)));
    MakeFile("P.DEF", DatBytes(NumberedPrompts(5)));
    ASSERT_TRUE(prompts_.LoadPromptsDat("C:\\P.DAT"));
    prompts_.SetText(3, "changed");
    MakeFile("vrtext.dat", std::string(5000, 'o'));  // longer than what replaces it
    ASSERT_TRUE(prompts_.SavePromptsDat("C:\\VRTEXT.DAT"));
    ASSERT_TRUE(prompts_.SavePromptsDat("C:\\NEW.DAT"));
    Strings expected = NumberedPrompts(5);
    expected[2] = "changed";
    EXPECT_EQ(HostContent("vrtext.dat"), DatBytes(expected)) << "an existing name keeps its case";
    EXPECT_EQ(HostContent("NEW.DAT"), DatBytes(expected));
    // The exact list shows that the save made no second file under the upper-case name and left no
    // temporary file behind.
    EXPECT_EQ(HostNames(root_), (std::set<std::string>{"P.DAT", "P.DEF", "vrtext.dat", "NEW.DAT"}));
    EXPECT_EQ(messages_, Strings{});
}

TEST_F(PromptFiles, SaveRefusesWhatDosCouldNotCreate) {
    MakeFile("P.DAT", DatBytes({"prompt"}));
    MakeFile("P.DEF", DatBytes({"prompt"}));
    MakeFile("RO.DAT", "read-only");
    std::filesystem::permissions(Host("RO.DAT"), std::filesystem::perms::owner_read);
    // A directory that already has the target's name must block the save as well.
    std::filesystem::create_directories(Host("SUB.DAT"));
    ASSERT_TRUE(prompts_.LoadPromptsDat("C:\\P.DAT"));
    // The message names the file without its path. TOOLONGNAME has 11 characters, more than the
    // eight a DOS base name allows.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\NODIR\\X.DAT", "Unable to create X.DAT"},
        {"C:\\RO.DAT", "Unable to create RO.DAT"},
        {"C:\\SUB.DAT", "Unable to create SUB.DAT"},
        {"C:\\TOOLONGNAME.ASC", "Unable to create TOOLONGNAME.ASC"},
    };
    for (const auto& [name, message] : cases) {
        messages_.clear();
        EXPECT_FALSE(prompts_.SavePromptsAsc(name)) << name;
        EXPECT_EQ(messages_, Strings{message});
    }
    EXPECT_EQ(HostContent("RO.DAT"), "read-only");
}

// Whichever DOS call of a save fails, the old file is kept whole or replaced whole.
TEST_F(PromptFiles, AFailingCallNeverLeavesAHalfWrittenFile) {
    const std::string old_bytes = DatBytes({"old one", "old two"});
    MakeFile("P.DAT", DatBytes({"new one", "new two"}));
    MakeFile("P.DEF", DatBytes({"new one", "new two"}));
    ASSERT_TRUE(prompts_.LoadPromptsDat("C:\\P.DAT"));
    std::set<std::string> messages_seen;
    // Moves the failure one DOS call further on each pass. The test does not fix which passes
    // save; it demands that the result, the file content and the number of messages agree.
    for (int nth = 1; nth <= 8; ++nth) {
        // The old content is put back every time, since a pass that saved has replaced it.
        MakeFile("OUT.DAT", old_bytes);
        messages_.clear();
        dos::InjectFailure(nth, dos::kWriteFault);
        const bool saved = prompts_.SavePromptsDat("C:\\OUT.DAT");
        // Disarmed before the checks, so that a failure not yet used up cannot hit a later call.
        dos::InjectFailure(0, 0);
        EXPECT_EQ(HostContent("OUT.DAT"), saved ? DatBytes({"new one", "new two"}) : old_bytes) << nth;
        EXPECT_EQ(messages_.size(), saved ? 0u : 1u) << nth;
        messages_seen.insert(messages_.begin(), messages_.end());
    }
    // Seeing both messages proves that the loop reached failures in creating the file as well as
    // later ones.
    EXPECT_EQ(messages_seen, (std::set<std::string>{"Unable to create OUT.DAT", "Error saving prompt file"}));
}

// A disk that fills up during the save (here: a file size limit) keeps the old file, and the
// temporary file is gone.
TEST_F(PromptFiles, AFullDiskKeepsTheOldFile) {
    MakeFile("P.DAT", DatBytes({"new one", "new two"}));
    MakeFile("P.DEF", DatBytes({"new one", "new two"}));
    MakeFile("OUT.DAT", "old record file");
    MakeFile("OUT.ASC", "old text file");
    ASSERT_TRUE(prompts_.LoadPromptsDat("C:\\P.DAT"));
    // The size limit applies to the whole process, and an unprivileged process cannot raise its
    // hard limit again, so it must stay away from the process running the other tests.
    const int failures = InChild([this] {
        // By default this signal ends the process. When it is ignored, the write past the limit
        // fails with an error that the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // Two records take 258 bytes, so 200 stops the .DAT save partway.
        const rlimit limit{200, 200};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 99;
        const bool dat_saved = prompts_.SavePromptsDat("C:\\OUT.DAT");
        // The short texts would need only 18 bytes as lines and fit the limit. Two lines of 128
        // characters with CR LF take 260.
        prompts_.SetText(1, std::string(128, 'x'));
        prompts_.SetText(2, std::string(128, 'y'));
        const bool asc_saved = prompts_.SavePromptsAsc("C:\\OUT.ASC");
        const bool both_reported = messages_ == Strings{"Error saving prompt file", "Error saving prompt file"};
        // Each broken expectation adds its own bit, so 0 means both saves failed and both were
        // reported. The 99 above means the limit could not be set.
        return (dat_saved ? 1 : 0) + (asc_saved ? 2 : 0) + (both_reported ? 0 : 4);
    });
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(HostContent("OUT.DAT"), "old record file");
    EXPECT_EQ(HostContent("OUT.ASC"), "old text file");
    EXPECT_EQ(HostNames(root_), (std::set<std::string>{"P.DAT", "P.DEF", "OUT.DAT", "OUT.ASC"}));
}

}  // namespace
}  // namespace ormb::promptedit::testing
