/*
 * Checks the parts of the file format that need no files or started engine: splitting a file block
 * name into three file names, comparing keys, and computing page and table sizes. Most tests run
 * over tables of cases. Key comparison is also checked against ReferenceOrder, a plain byte loop,
 * over all pairs of key lengths and all positions of the first difference. The page size tests
 * work in both directions, from key length to size and from a stored size back to a key length or
 * an error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "isam/formats.h"

namespace ormb::isam {
namespace {

struct NameCase {
    const char* given;
    const char* data;
    const char* index;
    const char* dialog;
};

// Works on strings alone, so the names need not exist on any drive.
class FileBlockNameRules : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileBlockNameRules, SplitsAndGivesExtensions) {
    const NameCase& c = GetParam();
    FileBlockNames names = SplitFileBlockName(c.given);
    EXPECT_EQ(names.data, c.data);
    EXPECT_EQ(names.index, c.index);
    EXPECT_EQ(names.dialog, c.dialog);
}

// Spaces are dropped even inside a path. A given extension is replaced, but a dot in a directory
// name, as in BBS.1, is not taken for one. Semicolons give the data, index and dialog files their
// own names, and a missing part takes the last one given: A;B puts both index and dialog under B.
INSTANTIATE_TEST_SUITE_P(
    Names, FileBlockNameRules,
    ::testing::Values(
        NameCase{"USERS", "USERS.DAT", "USERS.IX", "USERS.DIA"},
        NameCase{"USERS.OLD", "USERS.DAT", "USERS.IX", "USERS.DIA"},
        NameCase{" C:\\QX 30\\USERS ", "C:\\QX30\\USERS.DAT", "C:\\QX30\\USERS.IX",
                 "C:\\QX30\\USERS.DIA"},
        NameCase{"C:\\BBS.1\\USERS", "C:\\BBS.1\\USERS.DAT", "C:\\BBS.1\\USERS.IX",
                 "C:\\BBS.1\\USERS.DIA"},
        NameCase{"C:/BBS.1/USERS", "C:/BBS.1/USERS.DAT", "C:/BBS.1/USERS.IX",
                 "C:/BBS.1/USERS.DIA"},
        NameCase{"A;B", "A.DAT", "B.IX", "B.DIA"},
        NameCase{"A.X;B.Y;C.Z", "A.DAT", "B.IX", "C.DIA"},
        NameCase{"DATA.", "DATA.DAT", "DATA.IX", "DATA.DIA"},
        // Long names are kept whole; the DOS layer refuses what DOS would not take.
        NameCase{"C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HH",
                 "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HH.DAT",
                 "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HH.IX",
                 "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HH.DIA"}));

// The keys are std::string so that they can hold zero bytes, which a C string would end at.
struct OrderCase {
    std::string a;
    std::int32_t record_a;
    std::string b;
    std::int32_t record_b;
    bool duplicates;
    // Exactly -1, 0 or 1, since the test also expects the negated value with the sides swapped.
    int expected;
};

class KeyOrder : public ::testing::TestWithParam<OrderCase> {};

// Swapping the sides as well catches a comparison that is right in one direction only.
TEST_P(KeyOrder, ComparesBytesThenRecords) {
    const OrderCase& c = GetParam();
    EXPECT_EQ(CompareKeys(c.a, c.record_a, c.b, c.record_b, c.duplicates), c.expected);
    EXPECT_EQ(CompareKeys(c.b, c.record_b, c.a, c.record_a, c.duplicates), -c.expected);
}

// Bytes compare unsigned, so 7F comes before 80, and a key that is a prefix of another comes
// first, even if the longer one goes on with a zero byte. Record numbers compare signed (-5 before
// 3) and count only with duplicates: 7 and 12 under the same key are otherwise equal.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyOrder,
    ::testing::Values(OrderCase{"AB", 1, "ABC", 1, false, -1}, OrderCase{"AB", 9, "B", 1, false, -1},
                      OrderCase{"\x7F", 1, "\x80", 1, false, -1},
                      OrderCase{"A\xFF", 1, "B", 1, false, -1},
                      OrderCase{std::string("A\0", 2), 1, "A", 1, false, 1},
                      OrderCase{"", 1, "A", 1, false, -1},
                      OrderCase{"X", 7, "X", 12, true, -1}, OrderCase{"X", 7, "X", 12, false, 0},
                      OrderCase{"X", -5, "X", 3, true, -1}, OrderCase{"X", 3, "X", 3, true, 0}));

// The key order spelt out byte by byte, for CompareKeys to be checked against.
int ReferenceOrder(const std::vector<char>& a, std::int32_t record_a, const std::vector<char>& b,
                   std::int32_t record_b, bool duplicates) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // Plain char may be signed, and 0x80 would then sort before 0x7F.
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // All common bytes are equal here, so the shorter key is a prefix of the longer and comes
    // first.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    if (!duplicates || record_a == record_b) return 0;
    return record_a < record_b ? -1 : 1;
}

// Every pair of key lengths 0..30, with equal bytes (one key a prefix of the other) and with a
// first difference at every common position, the bytes after it ordered the other way. Each
// key lies in a heap block of its own length, so that the sanitizers see a load past its end.
TEST(KeyOrder, AgreesWithByteByByteOrderForEveryLengthAndPosition) {
    struct Difference {
        unsigned char low, high;
    };
    // Two of these pairs, 7F/80 and 00/FF, change their order if bytes are compared as signed.
    const Difference differences[] = {{0x00, 0x01}, {0x41, 0x42}, {0x7F, 0x80}, {0x80, 0xFF},
                                      {0x00, 0xFF}};
    // Every pairing is tried, so equal record numbers occur as well as smaller and larger ones.
    const std::int32_t records[] = {-5, 3, 7};
    // Steps of 0x1D give differing neighbours and also bytes above 7F: 30, 4D, 6A, 87 and so on,
    // cut to eight bits.
    auto base = [](std::size_t i) { return static_cast<char>(0x30 + 0x1D * i); };
    int failures = 0;
    auto check = [&](const std::vector<char>& a, const std::vector<char>& b) {
        // Exact-size copies: a vector's own block may hold spare bytes past its size.
        auto exact = [](const std::vector<char>& v) {
            auto block = std::make_unique<char[]>(v.size());
            std::copy(v.begin(), v.end(), block.get());
            return block;
        };
        const auto block_a = exact(a);
        const auto block_b = exact(b);
        const std::string_view ka(block_a.get(), a.size());
        const std::string_view kb(block_b.get(), b.size());
        for (bool duplicates : {false, true}) {
            for (std::int32_t ra : records) {
                for (std::int32_t rb : records) {
                    const int want = ReferenceOrder(a, ra, b, rb, duplicates);
                    if (CompareKeys(ka, ra, kb, rb, duplicates) == want &&
                        CompareKeys(kb, rb, ka, ra, duplicates) == -want) {
                        continue;
                    }
                    ADD_FAILURE() << "lengths " << a.size() << "/" << b.size() << " records "
                                  << ra << "/" << rb << " duplicates " << duplicates;
                    // Stops the whole test at the 21st failure, as one fault could otherwise fill
                    // the log with thousands of lines.
                    if (++failures > 20) return false;
                }
            }
        }
        return true;
    };
    for (std::size_t la = 0; la <= std::size_t{kMaxKeyLength}; ++la) {
        for (std::size_t lb = 0; lb <= std::size_t{kMaxKeyLength}; ++lb) {
            std::vector<char> a(la), b(lb);
            for (std::size_t i = 0; i < la; ++i) a[i] = base(i);
            for (std::size_t i = 0; i < lb; ++i) b[i] = base(i);
            // With equal bytes, only the lengths and then the record numbers can decide.
            if (!check(a, b)) return;
            for (std::size_t p = 0; p < std::min(la, lb); ++p) {
                for (const Difference& d : differences) {
                    a[p] = static_cast<char>(d.low);
                    b[p] = static_cast<char>(d.high);
                    // The tails say the opposite of the byte at p, so a comparison that gives a
                    // later byte more weight gets the wrong answer.
                    for (std::size_t i = p + 1; i < la; ++i) a[i] = '\xFF';
                    for (std::size_t i = p + 1; i < lb; ++i) b[i] = '\x00';
                    if (!check(a, b)) return;
                }
                // Restores from p itself and not p + 1, so that the next round again starts with
                // equal bytes up to its own position.
                for (std::size_t i = p; i < la; ++i) a[i] = base(i);
                for (std::size_t i = p; i < lb; ++i) b[i] = base(i);
            }
        }
    }
}

// A page is 6 bytes plus 62 items of key length + 9 bytes. For length 2 that is 6 + 62 * 11 = 688,
// the same as the 564 + 62 * 2 used elsewhere.
TEST(PageLayout, SizesOffsetsAndTable) {
    EXPECT_EQ(PageSize(2), 688);
    EXPECT_EQ(PageSize(21), 1866);
    EXPECT_EQ(PageSize(30), 6 + 62 * 39);
    EXPECT_EQ(ItemBytes(2), 11);
    EXPECT_EQ(BitmapSize(6), 1);
    EXPECT_EQ(BitmapSize(7), 2);
    EXPECT_EQ(StationTableSize(6, 250), 254);
}

TEST(PageLayout, KeyLengthOfStoredPageSize) {
    struct Case {
        std::int32_t page_size;
        int key_length;
        std::uint16_t error;
    };
    // Taking 564 from -2147483392 gives -2147483956, which is below the 32-bit range but an exact
    // multiple of 62, hence 10120. A subtraction that wrapped would leave a remainder and report
    // 10121. INT32_MIN really does leave a remainder.
    for (const Case& c : {Case{688, 2, 0}, Case{564 + 62 * 30, 30, 0}, Case{564 + 62, 1, 0},
                          Case{689, 0, 10121}, Case{564, 0, 10120}, Case{564 + 62 * 31, 0, 10120},
                          // damaged headers: sizes far below the smallest page
                          Case{-2147483392, 0, 10120}, Case{INT32_MIN, 0, 10121}}) {
        std::uint16_t error = 0;
        // A refused size gives key length 0, which no valid page has.
        EXPECT_EQ(KeyLengthOfPageSize(c.page_size, error), c.key_length) << c.page_size;
        EXPECT_EQ(error, c.error) << c.page_size;
    }
}

}  // namespace
}  // namespace ormb::isam
