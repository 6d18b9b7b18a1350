/*
 * Exercises the user and file databases on real files, checking both the stored bytes and what the
 * indexes find. Each test works inside InDoor, where the databases are open, and changes to
 * existing records are wrapped in Locked. Records are turned into bytes by StoredBytes, added
 * together with their keys, and then looked up by key or read back by reference. Several tests
 * look at the raw data files once InDoor has returned, where record 0 is the header and user or
 * file data starts at 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorlib/file_database.h"
#include "doorlib/file_record.h"
#include "doorlib/key_forms.h"
#include "doorlib/record_view.h"
#include "doorlib/user_database.h"
#include "doorlib/user_record.h"
#include "tests/doorlib/door_databases_fixture.h"

namespace ormb::doorlib {
namespace {

using testing::DataFileHeader;
using testing::EmptyIndexRow;

// Keeps the full length, NUL bytes included, so that comparisons cover binary fields as well as
// text.
std::string Text(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

class UserDatabaseTest : public testing::DoorDatabases {};

TEST_F(UserDatabaseTest, ANewDatabaseAndItsRecordsHoldTheirBytes) {
    UserRecord smith = NewUser("JOHN SMITH", "THE DUDE");
    smith.city = "SPRINGFIELD";
    smith.conference[1] = {conference_flag::kMailWaiting, 17};
    smith.conference[2].last_read = 0x0304;
    UserRecord lee = NewUser("MARY ANN LEE");
    lee.expiration_day = 0x2000;
    lee.conference[3].flags = 0x5555;  // beyond the record: not stored
    InDoor([&] {
                  EXPECT_EQ(HostContent("BBS/DATA/ALLUSERS.DAT"),
                            DataFileHeader(-1, 0, 0, kUserLength, 4));
                  EXPECT_EQ(HostContent("BBS/DATA/ALLUSERS.IX"), EmptyIndexRow(UserIndexKeys()));
                  EXPECT_EQ(AddUser(smith), 1);
                  EXPECT_EQ(AddUser(lee), 2);
              });
    // Compared with the header of the new file above, only the record count has changed, from 0 to
    // 2.
    EXPECT_EQ(RecordsOf("BBS/DATA/ALLUSERS.DAT", kUserLength, 0),
              DataFileHeader(-1, 0, 2, kUserLength, 4));
    EXPECT_EQ(RecordsOf("BBS/DATA/ALLUSERS.DAT", kUserLength, 1, 2),
              Text(StoredBytes(smith, kUserLength)) + Text(StoredBytes(lee, kUserLength)));
    const std::string smith_bytes = RecordsOf("BBS/DATA/ALLUSERS.DAT", kUserLength, 1);
    // Conference entries take four bytes each, so entry 1 lies at 870 + 4. It holds the flags and
    // then the last message read, both low byte first: 17 appears as 0x11 0x00.
    EXPECT_EQ(smith_bytes.substr(870 + 4, 4), std::string("\x00\x02\x11\x00", 4));
    // Strings are stored with a length byte in front: 0x0A for the ten characters of the name.
    EXPECT_EQ(smith_bytes.substr(4, 11), "\x0A" "JOHN SMITH");
}

TEST_F(UserDatabaseTest, EveryKeyOfAUserFindsItInItsIndex) {
    const std::vector<UserRecord> users = {NewUser("JOHN SMITH", "THE DUDE"),
                                           NewUser("MARY ANN LEE"), NewUser("PRINCE", "ARTIST")};
    InDoor([&] {
                  std::vector<std::int32_t> references;
                  for (const auto& user : users) references.push_back(AddUser(user));
                  for (std::size_t u = 0; u < users.size(); ++u) {
                      for (std::uint16_t k = 1; k <= kUserIndexes; ++k) {
                          const Key key = UserKey(k, users[u]);
                          std::int32_t found = 0;
                          // An empty key means that the user has no entry in that index, as with
                          // MARY ANN LEE, who has no alias.
                          if (key.empty()) continue;
                          EXPECT_TRUE(DoorUserDatabase->FindKey(k, found, key)) << u << " " << k;
                          // Index 3 holds every user who never expires under one key.
                          if (k != 3) {
                              EXPECT_EQ(found, references[u]) << u << " " << k;
                          }
                      }
                  }
                  // Entries are counted, not distinct keys: three users under one shared key still
                  // make 3.
                  EXPECT_EQ(DoorUserDatabase->UsedKeys(3), 3);
                  EXPECT_EQ(DoorUserDatabase->UsedKeys(4), 2);  // no alias, no entry
              });
}

TEST_F(UserDatabaseTest, UsersAreFoundByNameOrByAliasInAnyCase) {
    struct Case {
        bool by_alias;
        std::string name;
        std::int32_t reference;  // 0 = not found
    };
    // Letter case is ignored but word order is not. The two lookups stay apart: a real name is not
    // found as an alias.
    const std::vector<Case> cases = {
        {false, "JOHN SMITH", 1}, {false, "john smith", 1}, {false, "SMITH JOHN", 0},
        {false, "MARY ANN LEE", 2}, {true, "THE DUDE", 1}, {true, "the dude", 1},
        {true, "DUDE THE", 0},      {true, "JOHN SMITH", 0},
    };
    InDoor([&] {
                  AddUser(NewUser("JOHN SMITH", "THE DUDE"));
                  AddUser(NewUser("MARY ANN LEE"));
                  for (const auto& c : cases) {
                      std::int32_t found = 0;
                      EXPECT_EQ(FindUserByName(*DoorUserDatabase, c.by_alias, c.name, found),
                                c.reference != 0)
                          << c.name;
                      // The reference is compared only after a hit, so nothing is promised about
                      // its value when the name is unknown.
                      if (c.reference != 0) {
                          EXPECT_EQ(found, c.reference) << c.name;
                      }
                  }
              });
}

TEST_F(UserDatabaseTest, PuttingAUserFindsItByName) {
    InDoor([&] {
                  AddUser(NewUser("JOHN SMITH"));
                  AddUser(NewUser("MARY ANN LEE"));
                  UserRecord changed = NewUser("JOHN SMITH");
                  changed.calls = 12;
                  // The reference given is not used: the name decides.
                  Locked(*DoorUserDatabase, [&] {
                      // Reference 2 belongs to MARY ANN LEE, yet the record holds JOHN SMITH's
                      // name, so record 1 gets the 12 calls and record 2 keeps its own name.
                      PutUserRecord(*DoorUserDatabase, 2, StoredBytes(changed, kUserLength));
                  });
                  EXPECT_EQ(ReadUser(1).calls, 12);
                  EXPECT_EQ(ReadUser(2).name, "MARY ANN LEE");
                  UserRecord stranger = NewUser("NOBODY HERE");
                  Locked(*DoorUserDatabase, [&] {
                      // A name that is not in the database overwrites neither record, although
                      // reference 2 exists.
                      PutUserRecord(*DoorUserDatabase, 2, StoredBytes(stranger, kUserLength));
                  });
                  EXPECT_EQ(ReadUser(2).name, "MARY ANN LEE");
                  EXPECT_EQ(ReadUser(1).name, "JOHN SMITH");
              });
}

class FileDatabaseTest : public testing::DoorDatabases {
protected:
    // Runs `body` with ALLFILES created and open.
    void WithFiles(const std::function<void(FileDatabase&)>& body) const {
        InDoor([&] {
            isam::BTCreateFileBlock("C:\\BBS\\DATA\\ALLFILES", kFileSectionLength, kFileIndexes,
                                    FileIndexKeys());
            // A failed ASSERT leaves only this lambda. That is enough to keep `body` from running
            // on a database that could not be created or opened, but the test itself carries on
            // after WithFiles.
            ASSERT_TRUE(isam::IsamOK);
            auto files = OpenDatabase<FileDatabase>("", "C:\\BBS\\DATA\\ALLFILES", false);
            ASSERT_TRUE(files);
            body(*files);
        });
    }

    static FileRecord NewFile(const std::string& name, std::uint16_t area) {
        FileRecord file{};
        file.name = name;
        file.area = area;
        file.size = 1234;
        file.uploader = "JOHN SMITH";
        // The gaps at 1 and 3 are deliberate input: empty keywords must give no keys, so a file
        // made here has three entries in index 6.
        file.keywords[0] = "BEST";
        file.keywords[2] = "GAMES";
        file.keywords[4] = "UTILITY";
        return file;
    }

    // Stores the record at its own variable length with all its keys, and returns the reference of
    // its first section, which the indexes point to.
    static std::int32_t AddFile(FileDatabase& files, const FileRecord& file) {
        std::int32_t reference = 0;
        Locked(files, [&] {
            files.AddVariableRecAndKeys(reference, StoredBytes(file, FileRecordLength(file)));
        });
        return reference;
    }

    // Returns the entry counts in index order, so element 0 belongs to index 1 and the last
    // element to the keyword index.
    static std::vector<std::int32_t> UsedKeys(FileDatabase& files) {
        std::vector<std::int32_t> used;
        for (std::uint16_t k = 1; k <= kFileIndexes; ++k) used.push_back(files.UsedKeys(k));
        return used;
    }
};

TEST_F(FileDatabaseTest, ARecordLongerThanASectionAndItsKeys) {
    // Ten bytes of text make the record too long for one section, which forces it to be split in
    // two.
    FileRecord file = NewFile("GAMES.ZIP", 1);
    file.text_length = 10;
    std::memcpy(file.text, "0123456789", 10);
    WithFiles([&](FileDatabase& files) {
                  EXPECT_EQ(HostContent("BBS/DATA/ALLFILES.IX"), EmptyIndexRow(FileIndexKeys()));
                  // The continuation is written first.
                  EXPECT_EQ(AddFile(files, file), 2);
                  // The first five indexes get one entry for the file, the sixth one for each
                  // keyword in use.
                  EXPECT_EQ(UsedKeys(files), (std::vector<std::int32_t>{1, 1, 1, 1, 1, 3}));
                  for (const char* keyword : {"BEST", "GAMES", "UTILITY"}) {
                      std::int32_t found = 0;
                      EXPECT_TRUE(files.FindKey(6, found, PackNameKey(8, keyword))) << keyword;
                      EXPECT_EQ(found, 2) << keyword;
                  }
              });
    const std::string first = RecordsOf("BBS/DATA/ALLFILES.DAT", kFileSectionLength, 2);
    EXPECT_EQ(first.substr(0, kFileFixedLength), Text(StoredBytes(file, kFileFixedLength)));
    // The last six bytes of a section are a two-byte length and a four-byte reference to the next
    // section. Here 0x0123 is 291 bytes of data, continued in section 1.
    EXPECT_EQ(first.substr(291), std::string("\x23\x01\x01\x00\x00\x00", 6));
    // The literal is split because the digits would otherwise be read as part of the hexadecimal
    // escape. The leading 0x01 is not counted in the length of 10 at the end, and the next
    // reference of 0 closes the chain.
    std::string continuation = "\x01" "0123456789";
    continuation.resize(291, '\0');
    continuation += std::string("\x0A\x00\x00\x00\x00\x00", 6);
    EXPECT_EQ(RecordsOf("BBS/DATA/ALLFILES.DAT", kFileSectionLength, 1), continuation);
}

TEST_F(FileDatabaseTest, DeletingARecordRemovesExactlyItsKeys) {
    WithFiles([&](FileDatabase& files) {
                  const FileRecord kept = NewFile("KEEP.ZIP", 2);
                  AddFile(files, kept);
                  // Same area, uploader and keywords as the kept file, so the two share key values
                  // and a deletion has to pick the entries by reference as well.
                  const FileRecord gone = NewFile("GONE.ZIP", 2);
                  const std::int32_t reference = AddFile(files, gone);
                  EXPECT_EQ(UsedKeys(files), (std::vector<std::int32_t>{2, 2, 2, 2, 2, 6}));
                  Locked(files, [&] {
                      // Reference 0 belongs to neither file; the record to delete is found from
                      // the bytes passed. The final false leaves the files on disk out of it.
                      DeleteFileRecord(files, 0, StoredBytes(gone, FileRecordLength(gone)), false);
                  });
                  EXPECT_EQ(UsedKeys(files), (std::vector<std::int32_t>{1, 1, 1, 1, 1, 3}));
                  std::int32_t found = 0;
                  EXPECT_FALSE(files.FindKey(1, found, FileKey(1, gone)));
                  for (const doorlib::Key& key : FileKeywordKeys(kept)) {
                      EXPECT_TRUE(files.FindKey(6, found, key));
                      // A hit alone would not be enough: an entry left behind by the deleted file
                      // would also satisfy the lookup for a shared keyword.
                      EXPECT_NE(found, reference);
                  }
              });
}

TEST_F(FileDatabaseTest, DeletingWithTheFilesErasesThemFromTheAreaDirectories) {
    struct Case {
        std::string what;
        std::string name;
        std::uint16_t area;
        std::vector<std::string> erased;
        std::vector<std::string> left;
    };
    // Only copies directly in the area's own directories may go. "..\GAMES.ZIP" seen from FILES\A
    // would reach FILES/GAMES.ZIP, which has to survive. Areas 0 and 3 lie outside the area file
    // on either side and must erase nothing.
    const std::vector<Case> cases = {
        // FILES\C has no copy; the third alternate path is empty.
        {"the area's copies", "GAMES.ZIP", 1, {"FILES/A/GAMES.ZIP", "FILES/B/GAMES.ZIP"},
         {"BBS/GAMES.ZIP"}},
        {"a name out of the directory", "..\\GAMES.ZIP", 1, {}, {"FILES/GAMES.ZIP"}},
        {"an area with no paths", "GAMES.ZIP", 2, {}, {"FILES/A/GAMES.ZIP", "BBS/GAMES.ZIP"}},
        {"area 0", "GAMES.ZIP", 0, {}, {"FILES/A/GAMES.ZIP"}},
        {"an area past the file", "GAMES.ZIP", 3, {}, {"FILES/A/GAMES.ZIP"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made again for every case, since an earlier one may have erased some of the copies.
        for (const char* copy :
             {"FILES/A/GAMES.ZIP", "FILES/B/GAMES.ZIP", "FILES/GAMES.ZIP", "BBS/GAMES.ZIP"}) {
            MakeFile(copy, "data");
        }
        WithFiles([&](FileDatabase& files) {
                      const FileRecord file = NewFile(c.name, c.area);
                      AddFile(files, file);
                      Locked(files, [&] {
                          DeleteFileRecord(files, 0, StoredBytes(file, FileRecordLength(file)),
                                           true);
                      });
                      // The database entry goes in every case, even when no file on disk could be
                      // erased.
                      EXPECT_EQ(files.UsedKeys(1), 0);
                  });
        for (const auto& name : c.erased) EXPECT_FALSE(std::filesystem::exists(Host(name))) << name;
        for (const auto& name : c.left) EXPECT_TRUE(std::filesystem::exists(Host(name))) << name;
    }
}

}  // namespace
}  // namespace ormb::doorlib
