// Index files written and read page by page, for tests of the tree's shape: keys are numbers
// written as five digits, each entry's record number is its key's number.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "isam_fixture.h"

namespace ormb::isam::testing {

inline std::string NumberKey(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%05d", n);
    return text;
}

// A page: its keys and, for an inner page, the leftmost child then the child after each key.
struct PageShape {
    std::vector<int> keys;
    std::vector<std::int32_t> children;
    bool operator==(const PageShape&) const = default;
};

inline std::vector<int> Range(int first, int last) {
    std::vector<int> keys;
    for (int n = first; n <= last; ++n) keys.push_back(n);
    return keys;
}

inline std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> keys;
    for (const auto& p : parts) keys.insert(keys.end(), p.begin(), p.end());
    return keys;
}

constexpr int kShapeKeyLength = 5;
constexpr std::size_t kShapeItemBytes = kShapeKeyLength + 9;
constexpr std::int32_t kShapePageSize = 62 * kShapeKeyLength + 564;

// One-index file block "T" (key length 5) whose index file the test writes.
class TreeShapes : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        BTCreateFileBlock("C:\\T", 30, 1, Keys({{kShapeKeyLength, 0}}));
        ASSERT_TRUE(IsamOK);
    }

    // Writes the pages (page p at pages[p - 1]) and the header, then opens the block.
    IsamFileBlock* WriteTree(std::int32_t root, const std::vector<PageShape>& pages) {
        const auto allocated = static_cast<std::int32_t>(pages.size());
        Bytes file((allocated + 1) * kShapePageSize, 0);
        std::int32_t keys = 0;
        for (std::int32_t p = 1; p <= allocated; ++p) {
            const PageShape& shape = pages[p - 1];
            std::size_t at = p * kShapePageSize;
            file[at] = static_cast<std::uint8_t>(shape.keys.size());
            PutLE32(file, at + 2, shape.children.empty() ? 0 : shape.children[0]);
            at += 6;
            for (std::size_t i = 0; i < shape.keys.size(); ++i, at += kShapeItemBytes) {
                PutLE32(file, at, shape.keys[i]);
                PutLE32(file, at + 4, shape.children.empty() ? 0 : shape.children[i + 1]);
                file[at + 8] = kShapeKeyLength;
                const std::string key = NumberKey(shape.keys[i]);
                std::copy(key.begin(), key.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 9));
            }
            keys += static_cast<std::int32_t>(shape.keys.size());
        }
        PutLE32(file, 0, -1);
        PutLE32(file, 4, 0);
        PutLE32(file, 8, allocated);
        PutLE32(file, 12, kShapePageSize);
        PutLE32(file, 16, root);
        PutLE32(file, 22, keys);
        WriteHostBytes("T.IX", file);
        return Open("T");
    }

    PageShape ReadShape(const Bytes& file, std::int32_t page) const {
        PageShape shape;
        std::size_t at = page * kShapePageSize;
        const int count = file[at] | (file[at + 1] << 8);
        const std::int32_t leftmost = LE32(file, at + 2);
        if (leftmost != 0) shape.children.push_back(leftmost);
        at += 6;
        for (int i = 0; i < count; ++i, at += kShapeItemBytes) {
            const std::string key(file.begin() + static_cast<std::ptrdiff_t>(at + 9),
                                  file.begin() + static_cast<std::ptrdiff_t>(at + 9 + file[at + 8]));
            shape.keys.push_back(std::stoi(key));
            if (leftmost != 0) shape.children.push_back(LE32(file, at + 4));
        }
        return shape;
    }

    void Add(IsamFileBlock* block, int n) {
        BTAddKey(block, 1, n, NumberKey(n));
        ASSERT_TRUE(IsamOK) << IsamError << " adding " << n;
    }
    void Delete(IsamFileBlock* block, int n) {
        BTDeleteKey(block, 1, n, NumberKey(n));
        ASSERT_TRUE(IsamOK) << IsamError << " deleting " << n;
    }

    // Closes the block, checks the whole structure and answers the index file.
    Bytes CloseAndCheck(IsamFileBlock*& block) {
        BTCloseFileBlock(block);
        EXPECT_TRUE(IsamOK) << IsamError;
        IntegrityReport report = CheckFileBlockFiles("C:\\T");
        for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
        return HostBytes("T.IX");
    }
};

}  // namespace ormb::isam::testing
