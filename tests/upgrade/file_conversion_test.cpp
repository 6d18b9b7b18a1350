/*
 * Checks the conversion of old file lists at three depths: the words and keywords drawn from a
 * description, the single record in each of three layouts, and a whole list stored in the indexed
 * database. The word rules are tested on chosen examples and then against a slow model, over
 * random descriptions. The database tests write a list to the host, convert it and read the key
 * counts back within the same run, then compare the copies kept in the test object.
 */
#include "upgrade/file_conversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "doorlib/key_forms.h"
#include "isam/isam.h"
#include "platform/clock/dates.h"
#include "tests/upgrade/conversion_fixture.h"
#include "tests/upgrade/legacy_record.h"
#include "upgrade/database_engine.h"
#include "upgrade/old_list.h"

namespace ormb::upgrade {
namespace {

using testing::LegacyRec;
using testing::ToOld;
using Words = std::vector<std::string>;

Words WordsOf(const DescriptionWords& table) {
    Words words;
    for (const auto& word : table.used()) words.push_back(word.str());
    return words;
}

// The keywords chosen from the words, and every keyword slot that stays empty zero.
Words KeywordsOf(DescriptionWords words) {
    PString<kMostKeyword> area[doorlib::kFileKeywords];
    // Filled slots show whether SelectKeywords clears what it does not use. A STALE left behind
    // would turn up as a keyword, or in the comparison below, where the characters must be zero
    // and not just the length.
    std::fill(std::begin(area), std::end(area), PString<kMostKeyword>("STALE"));
    SelectKeywords(words, area);
    Words keywords;
    for (const auto& keyword : area) {
        if (keyword.empty()) {
            EXPECT_EQ(keyword.view(), std::string_view(keyword.chars, 0));
            EXPECT_EQ(std::string(keyword.chars, kMostKeyword), std::string(kMostKeyword, '\0'));
        } else {
            keywords.push_back(keyword.str());
        }
    }
    return keywords;
}

TEST(DescriptionWords, SplitAndChosen) {
    struct Case {
        const char* description;
        Words words;
        Words keywords;
    };
    // A delimiter followed by another one stays in its word, so BEST keeps its comma until the
    // keywords are chosen. A semicolon in the text makes blanks ordinary characters: " ARJ
    // UTILITIES" is one word of 14 characters, too long for a keyword. HE, ALL and HIS go because
    // they occur inside THE, CALL and THIS; TOY stays.
    const Case cases[] = {
        {"THE BEST, GAMES", {"THE", "BEST,", "GAMES"}, {"BEST", "GAMES"}},
        {"ZIP; ARJ UTILITIES", {"ZIP", " ARJ UTILITIES"}, {"ZIP"}},
        {"GAME GAME UTILITY", {"GAME", "GAME", "UTILITY"}, {"GAME", "UTILITY"}},
        {"  ,LEAD  DOUBLE END, ", {",LEAD ", "DOUBLE", "END,"}, {"LEAD ", "DOUBLE", "END"}},
        {"HE ALL AN CHESS", {"HE", "ALL", "AN", "CHESS"}, {"CHESS"}},
        {"DON'T PANIC", {"DON'T", "PANIC"}, {"DONT", "PANIC"}},
        {"SUPERCALIFRAGILISTIC X", {"SUPERCALIFRAGIL", "X"}, {"X"}},
        {"ONE TWO SIX TEN ELF ZWO DREI VIER",
         {"ONE", "TWO", "SIX", "TEN", "ELF", "ZWO", "DREI", "VIER"},
         {"ONE", "TWO", "SIX", "TEN", "ELF", "ZWO"}},
        {"x; ;y", {"x", " ", "y"}, {"X"}},
        {"FORM TOY HIS", {"FORM", "TOY", "HIS"}, {"FORM", "TOY"}},
        {"ZIP;TO BY", {"ZIP", "TO BY"}, {"ZIP"}},
        {"", {""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const DescriptionWords words = SplitDescriptionWords(c.description);
        EXPECT_EQ(WordsOf(words), c.words);
        EXPECT_EQ(KeywordsOf(words), c.keywords);
    }
}

// The last word is cut at 15 characters, so of the six words T to Y that it takes, YQ is lost and
// the blank before it remains.
TEST(DescriptionWords, TheTwentiethWordTakesTheRest) {
    std::string text;
    for (int i = 0; i < 25; ++i)
        text += std::string(i == 0 ? "" : " ") + static_cast<char>('A' + i) + "Q";
    const Words words = WordsOf(SplitDescriptionWords(text));
    ASSERT_EQ(words.size(), 20u);
    EXPECT_EQ(words[18], "SQ");
    EXPECT_EQ(words[19], "TQ UQ VQ WQ XQ ");
}

// The split and the choice of keywords as their steps read, a character and a word at a time.
Words SplitAsTheStepsRead(std::string_view description) {
    // The cut comes before the trimming, and the search for a semicolon after both, so a semicolon
    // past the 80th character leaves blanks as delimiters.
    std::string text(description.substr(0, 80));
    const auto trimmed = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && trimmed(text.front())) text.erase(0, 1);
    while (!text.empty() && trimmed(text.back())) text.pop_back();
    const bool semicolon = text.find(';') != std::string::npos;
    const auto delimiter = [&](char c) { return c == ',' || c == ';' || (c == ' ' && !semicolon); };
    Words words(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the last delimiter of a run splits, and it is dropped. One that ends the text,
        // comes before the first word or follows the start of the twentieth goes into the current
        // word instead, while that has fewer than 15 characters.
        if (delimiter(text[i]) && i + 1 < text.size() && !delimiter(text[i + 1]) &&
            words.size() < 20 && !words.back().empty()) {
            words.emplace_back();
        } else if (words.back().size() < 15) {
            words.back() += text[i];
        }
    }
    return words;
}

Words KeywordsAsTheStepsRead(Words words) {
    const auto trim = [](std::string w) {
        w.erase(w.find_last_not_of(' ') + 1);
        w.erase(0, w.find_first_not_of(' '));
        return w;
    };
    // The later of two equal words survives. The earlier one is compared by its first ten
    // characters, the later one in full, so ABCDEFGHIJK goes when ABCDEFGHIJ follows, but not the
    // other way round.
    const auto drop_earlier = [&] {
        for (std::size_t i = 0; i < words.size(); ++i) {
            for (std::size_t j = i + 1; j < words.size(); ++j) {
                if (trim(words[j]) == trim(words[i].substr(0, 10))) words[i].clear();
            }
        }
    };
    for (std::string& w : words) {
        for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    drop_earlier();
    for (std::string& w : words) {
        // Length is tested before punctuation goes: "ABCDEFGHIJ," has 11 characters and is
        // cleared, although ten would remain without the comma.
        if (w.size() > 10) w.clear();
        std::erase(w, ',');
        std::erase(w, '\'');
    }
    const std::string stop =
        "A IN THE FOR THIS YOU HAS AND FROM TO BY I WE CALL WILL ETC USE ARE ON WITH MANY NOT ANY "
        "DO OF IF & # $ * ! % - .";
    for (std::string& w : words) {
        // The search runs over the whole text and not word by word, so a part of a stop word, or a
        // stretch such as "TO BY", is dropped as well.
        if (!w.empty() && stop.find(w) != std::string::npos) w.clear();
    }
    // A second pass is needed because some words become equal only now: "GAME," and "GAME" still
    // differ in the first.
    drop_earlier();
    Words keywords;
    for (const std::string& w : words) {
        if (!w.empty() && keywords.size() < 6) keywords.push_back(w);
    }
    return keywords;
}

TEST(DescriptionWords, AsTheStepsReadForManyDescriptions) {
    // Pieces of stop words and of longer words, delimiters of both kinds, blanks and controls.
    const std::vector<std::string> pieces = {
        "THE", "the", "AN", "HE", "ALL", "A", "I", "&", "-", ".", "ETC", "FORM", "TOY", "HIS",
        "S Y", "TO BY", "GAME", "Games", "UTILITY", "UTILITIES", "DON'T", "ZIP", "arj", "X1",
        "SUPERCALIFRAGILISTIC", "ABCDEFGHIJK", "ABCDEFGHIJ", "ABCDEFGHIJ,", "ABCD'EFGHI",
        "ABCDEFGHI", "'", ",", ";", " ", "  ", ", ", "; ", " ;", ",,", "\t", "\x01", "Y"};
    std::mt19937 random(21);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(0, 40);
    for (int n = 0; n < 3000; ++n) {
        std::string description;
        for (int k = count(random); k > 0; --k) description += pieces[piece(random)];
        SCOPED_TRACE(description);
        const DescriptionWords words = SplitDescriptionWords(description);
        ASSERT_EQ(WordsOf(words), SplitAsTheStepsRead(description));
        // The model gets the tested split, already known to match, so a difference here lies in
        // the choice of keywords.
        ASSERT_EQ(KeywordsOf(words), KeywordsAsTheStepsRead(WordsOf(words)));
    }
}

// Where each layout keeps its fields. A string takes its room plus one byte: in layout A the short
// text at 157, with room for 4, ends at the record size of 162.
struct FileLayoutCase {
    ListLayout layout;
    std::size_t size, name, description1, description2, uploader, area, word, flag, short_text,
        short_room;
};
const FileLayoutCase kA{ListLayout::kA, 162, 2, 24, 65, 106, 147, 148, 156, 157, 4};
const FileLayoutCase kB{ListLayout::kB, 162, 4, 26, 67, 108, 149, 150, 156, 157, 4};
const FileLayoutCase kC{ListLayout::kC, 178, 4, 48, 89, 130, 168, 169, 177, 17, 14};

// Puts the same values at each layout's offsets, so that one set of expectations serves all three.
// Flag, dates and size are left to the tests that need them.
LegacyRec CommonFile(const FileLayoutCase& l) {
    LegacyRec r(l.size);
    r.str(l.name, 12, "game.zip")
        .str(l.description1, 40, "The best")
        .str(l.description2, 40, "arcade games");
    r.str(l.uploader, 25, "Ann Smith")
        .u8(l.area, 'C')
        .u16(l.word, 0x1234)
        .str(l.short_text, l.short_room, "new");
    return r;
}

TEST(FileRecords, FieldsOfEveryLayout) {
    for (const FileLayoutCase* l : {&kA, &kB, &kC}) {
        SCOPED_TRACE(l->size);
        LegacyRec r = CommonFile(*l);
        r.u8(l->flag, 1);
        const doorlib::FileRecord f = FileFromOld(ToOld(r), l->layout);
        EXPECT_EQ(f.name.str(), "GAME.ZIP");
        EXPECT_EQ(f.short_text.str(), l->layout == ListLayout::kC ? "new" : "NEW");
        EXPECT_EQ(f.uploader.str(), "Ann Smith");
        EXPECT_EQ(f.description.str(), "The best arcade games");
        EXPECT_EQ(+f.text_length, 0);
        EXPECT_EQ(+f.flags, 8);
        EXPECT_EQ(+f.carried_139, 0x1234);
        EXPECT_EQ(+f.area, 3);
        EXPECT_EQ(f.keywords[0].str(), "BEST");
        EXPECT_EQ(f.keywords[1].str(), "ARCADE");
        EXPECT_EQ(f.keywords[2].str(), "GAMES");
        EXPECT_EQ(f.keywords[3].str(), "");
    }
}

TEST(FileRecords, SizesDatesAndFlags) {
    const std::int32_t from_1600 = 109573;
    LegacyRec a(162);
    // Layout A keeps the size as a six-byte real at 150, right before the flag at 156. A text that
    // is no date gives kNoDate, and a flag of 2 counts as set here.
    a.real48(150, 123456.0).str(15, 8, "01/15/92").str(137, 8, "bad").u8(156, 2);
    const doorlib::FileRecord fa = FileFromOld(ToOld(a), ListLayout::kA);
    EXPECT_EQ(+fa.size, 123456);
    EXPECT_EQ(+fa.upload_day, clock::DayFromDate({1992, 1, 15}));
    EXPECT_EQ(+fa.second_day, clock::kNoDate);
    EXPECT_EQ(+fa.flags, 8);
    LegacyRec b(162);
    b.i32(152, 99999).str(17, 8, "12/31/99");
    const doorlib::FileRecord fb = FileFromOld(ToOld(b), ListLayout::kB);
    EXPECT_EQ(+fb.size, 99999);
    EXPECT_EQ(+fb.upload_day, clock::DayFromDate({1999, 12, 31}));
    EXPECT_EQ(+fb.upload_long, 0);
    LegacyRec c(178);
    // Day numbers of layout C come out 109573 lower, so from_1600 + 500 becomes 500, while the
    // longs beside them pass unchanged.
    c.i32(173, 42)
        .i32(32, from_1600 + 500)
        .i32(36, 3600)
        .i32(40, from_1600 + 600)
        .i32(44, 60)
        .u8(177, 2);
    const doorlib::FileRecord fc = FileFromOld(ToOld(c), ListLayout::kC);
    EXPECT_EQ(+fc.size, 42);
    EXPECT_EQ(+fc.upload_day, 500);
    EXPECT_EQ(+fc.upload_long, 3600);
    EXPECT_EQ(+fc.second_day, 600);
    EXPECT_EQ(+fc.second_long, 60);
    EXPECT_EQ(+fc.flags, 0);  // layout C sets the flag only for 1
}

class FileDatabaseTest : public testing::ConversionFixture {
protected:
    void Convert(const std::string& list) {
        WriteHost(Host("OLD/FILESPEC.DAT"), list);
        Run([&] {
            StartDatabaseModules();
            Upgrade().config.file_database_path = "C:\\NEW\\DATA\\";
            std::filesystem::create_directories(Home("DATA"));
            ConvertFileDatabase(kV2x, "C:\\OLD\\FILESPEC.DAT");
            total_ = Upgrade().file_total;
            not_converted_ = Upgrade().not_converted;
            ReadBack();
        });
    }
    void ReadBack() {
        isam::IsamFileBlock* block = nullptr;
        isam::BTOpenFileBlock(block, "C:\\NEW\\DATA\\ALLFILES", false, false, false, false);
        ASSERT_TRUE(isam::IsamOK) << isam::IsamError;
        // Counts are appended, so a test that converts twice has to clear used_ in between.
        // Indexes 1 to 4 hold one key a file, index 5 the uploaders and index 6 the keywords.
        for (std::uint16_t index = 1; index <= 6; ++index)
            used_.push_back(isam::BTUsedKeys(block, index));
        std::int32_t ref = 0;
        isam::BTFindKey(block, 6, ref, doorlib::PackNameKey(8, "ARCADE"));
        keyword_found_ = isam::IsamOK;
        isam::BTCloseFileBlock(block);
    }

    std::int32_t total_ = 0;
    std::vector<std::string> not_converted_;
    std::vector<std::int32_t> used_;
    bool keyword_found_ = false;
};

TEST_F(FileDatabaseTest, FilesOnceWithTheirKeys) {
    LegacyRec header(178);
    header.i32(0, -1);
    LegacyRec first = CommonFile(kC);
    LegacyRec same = CommonFile(kC);
    LegacyRec other = CommonFile(kC);
    other.str(4, 12, "OTHER.ARC").str(130, 25, "");
    Convert(header.bytes() + first.bytes() + same.bytes() + other.bytes());
    EXPECT_TRUE(messages().empty());
    // The total includes the record whose name was already there, though it adds no second file to
    // the database.
    EXPECT_EQ(total_, 3);
    // Two files: five keys each but no uploader for one, three keywords each.
    EXPECT_EQ(used_, (std::vector<std::int32_t>{2, 2, 2, 2, 1, 6}));
    EXPECT_TRUE(keyword_found_);
}

// Files of several batches, each converted ahead into a value an earlier batch used, keep their
// own keys: those of the first batch have an uploader and three keywords, the later ones
// neither uploader nor more than one keyword.
TEST_F(FileDatabaseTest, FilesOfSeveralBatchesEachWithTheirOwnKeys) {
    // Two full batches and a partial third make values from the first batch come round again. An
    // uploader or keyword left over in them would raise the last two counts.
    const int count = 2 * static_cast<int>(kOldListBatch) + 50;
    std::string list;
    std::int32_t files = 0, uploaders = 0, keywords = 0;
    for (int i = 0; i < count; ++i) {
        LegacyRec file = CommonFile(kC);
        file.str(4, 12, "F" + std::to_string(i) + ".ARC");
        const bool first_batch = i < static_cast<int>(kOldListBatch);
        if (!first_batch) file.str(130, 25, "").str(48, 40, "Chess").str(89, 40, "");
        if (i % 7 == 3) {
            file.i32(0, -1);  // not in use
        } else {
            ++files;
            uploaders += first_batch ? 1 : 0;
            keywords += first_batch ? 3 : 1;
        }
        list += file.bytes();
    }
    Convert(list);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(total_, files);
    EXPECT_EQ(used_, (std::vector<std::int32_t>{files, files, files, files, uploaders, keywords}));
}

// A name already in the database is passed over, also when the list holds it first.
TEST_F(FileDatabaseTest, AnExistingDatabaseIsExtended) {
    Convert(CommonFile(kC).bytes());
    const auto data_size = std::filesystem::file_size(Home("DATA/ALLFILES.DAT"));
    LegacyRec other = CommonFile(kC);
    other.str(4, 12, "OTHER.ARC");
    used_.clear();
    Convert(CommonFile(kC).bytes() + other.bytes());
    EXPECT_TRUE(not_converted_.empty());
    EXPECT_EQ(used_[0], 2);
    // The data file grows by one record of 297 bytes, for OTHER.ARC alone.
    EXPECT_EQ(std::filesystem::file_size(Home("DATA/ALLFILES.DAT")), data_size + 297);
}

}  // namespace
}  // namespace ormb::upgrade
