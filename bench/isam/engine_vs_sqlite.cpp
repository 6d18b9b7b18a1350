// The engine against SQLite on one workload: records of 64 bytes with one 20-character key,
// (a) adding record and key, (b) finding by key in random order, (c) walking the index.
// Usage: isam_vs_sqlite [records] [page-buffer bytes]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/isam/workload.h"
#include "isam/isam.h"
#include "platform/dos/dos.h"
#include "platform/runtime/heap.h"

namespace {

using Clock = std::chrono::steady_clock;
using ormb::bench::kKeyLength;
using ormb::bench::kRecordLength;
using ormb::bench::MakeKeys;

// Puts one set of keys through both stores in the same three phases and prints operations per
// second side by side. RunEngine and RunSqlite each fill a Rates through PerSecond, and each phase
// works on what the one before left: the add phase stores all the records, the find phase looks up
// each key once in a shuffled order, and the walk must count as many keys as were added. Both get
// the same keys and the same order, so the ratio compares equal work. A failed check ends the
// program, and no table is printed.
struct Rates {
    double add = 0, find = 0, walk = 0;
};

// `count` must be the number of operations that `body` performs, as nothing here counts them:
// 200,000 in half a second give 400,000 per second.
template <typename Body>
double PerSecond(int count, Body body) {
    const auto start = Clock::now();
    body();
    const std::chrono::duration<double> took = Clock::now() - start;
    return count / took.count();
}

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s failed (engine error %u)\n", what, ormb::isam::IsamError);
    std::exit(1);
}

Rates RunEngine(const std::vector<std::string>& keys, const std::vector<int>& order,
                std::int32_t page_buffer) {
    using namespace ormb::isam;
    const int n = static_cast<int>(keys.size());
    Check(InitIsam(kSingleUser, page_buffer, 0) > 0, "InitIsam");
    IsamKeyDescr descr{};
    descr[0] = IsamKeyEntry{kKeyLength, 0};
    BTCreateFileBlock("C:\\BENCH", kRecordLength, 1, descr);
    Check(IsamOK, "create");
    IsamFileBlock* block = nullptr;
    BTOpenFileBlock(block, "C:\\BENCH", false, false, false, false);
    Check(IsamOK, "open");
    std::vector<std::byte> record(kRecordLength, std::byte{0x5A});
    Rates rates;
    rates.add = PerSecond(n, [&] {
        for (const std::string& key : keys) {
            std::int32_t number = 0;
            // The key is also kept in the record from byte 4 on, and RunSqlite lays out its record
            // the same way. The remaining bytes keep the filler 0x5A.
            std::copy(key.begin(), key.end(), reinterpret_cast<char*>(record.data()) + 4);
            BTAddRec(block, number, record);
            BTAddKey(block, 1, number, key);
        }
        // Closing belongs to the timed part, just as COMMIT does in RunSqlite. The block is opened
        // again for the next phase with the clock stopped.
        BTCloseFileBlock(block);
        Check(IsamOK, "add");
    });
    BTOpenFileBlock(block, "C:\\BENCH", false, false, false, false);
    rates.find = PerSecond(n, [&] {
        for (int i : order) {
            std::int32_t number = 0;
            BTFindKey(block, 1, number, keys[i]);
            BTGetRec(block, number, record, true);
        }
        Check(IsamOK, "find");
    });
    rates.walk = PerSecond(n, [&] {
        std::int32_t number = 0;
        std::string key;
        BTClearKey(block, 1);
        int seen = 0;
        // The loop ends on whatever makes IsamOK false, the end of the index or an error. The
        // count tells them apart: a walk cut short leaves `seen` below n.
        for (BTNextKey(block, 1, number, key); IsamOK; BTNextKey(block, 1, number, key)) ++seen;
        Check(seen == n, "walk");
    });
    BTCloseFileBlock(block);
    ExitIsam();
    return rates;
}

void Sql(sqlite3* db, const char* text) {
    char* error = nullptr;
    if (sqlite3_exec(db, text, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", error);
        std::exit(1);
    }
}

Rates RunSqlite(const std::vector<std::string>& keys, const std::vector<int>& order,
                const std::string& path) {
    const int n = static_cast<int>(keys.size());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    Sql(db, "PRAGMA synchronous=OFF");
    // Without a rowid the row lives in the primary key's own tree, so a lookup by key needs one
    // search instead of two.
    Sql(db, "CREATE TABLE t(key TEXT PRIMARY KEY, data BLOB) WITHOUT ROWID");
    std::vector<char> record(kRecordLength, 0x5A);
    Rates rates;
    rates.add = PerSecond(n, [&] {
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
        // One transaction spans all the inserts; otherwise each would commit by itself.
        Sql(db, "BEGIN");
        for (const std::string& key : keys) {
            std::copy(key.begin(), key.end(), record.begin() + 4);
            // SQLITE_STATIC makes SQLite use the caller's memory without a copy, so key and record
            // must stay unchanged until the step is done. The reset has to come before the next
            // binding.
            sqlite3_bind_text(insert, 1, key.data(), kKeyLength, SQLITE_STATIC);
            sqlite3_bind_blob(insert, 2, record.data(), kRecordLength, SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) std::exit(1);
            sqlite3_reset(insert);
        }
        Sql(db, "COMMIT");
        sqlite3_finalize(insert);
    });
    rates.find = PerSecond(n, [&] {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT data FROM t WHERE key = ?", -1, &select, nullptr);
        for (int i : order) {
            sqlite3_bind_text(select, 1, keys[i].data(), kKeyLength, SQLITE_STATIC);
            if (sqlite3_step(select) != SQLITE_ROW) std::exit(1);
            // Copied out before the reset, which ends the life of the blob pointer.
            std::copy_n(static_cast<const char*>(sqlite3_column_blob(select, 0)), kRecordLength,
                        record.begin());
            sqlite3_reset(select);
        }
        sqlite3_finalize(select);
    });
    rates.walk = PerSecond(n, [&] {
        sqlite3_stmt* walk = nullptr;
        sqlite3_prepare_v2(db, "SELECT key FROM t ORDER BY key", -1, &walk, nullptr);
        int seen = 0;
        std::string key;
        while (sqlite3_step(walk) == SQLITE_ROW) {
            key.assign(reinterpret_cast<const char*>(sqlite3_column_text(walk, 0)),
                       sqlite3_column_bytes(walk, 0));
            ++seen;
        }
        sqlite3_finalize(walk);
        if (seen != n) std::exit(1);
    });
    sqlite3_close(db);
    return rates;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
    const std::int32_t page_buffer = argc > 2 ? std::atoi(argv[2]) : 0;
    char pattern[] = "/tmp/ormb-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::string dir = pattern;
    ::setenv("ORMB_DRIVES", ("C=" + dir).c_str(), 1);
    ormb::dos::ResetForTests();
    ormb::rt::SetHeapBudget(64 << 20);

    const std::vector<std::string> keys = MakeKeys(count);
    std::vector<int> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // The fixed seed gives the same order in each run, so results from different runs stay
    // comparable.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));

    const Rates engine = RunEngine(keys, order, page_buffer);
    const Rates sqlite = RunSqlite(keys, order, dir + "/bench.sqlite");
    std::printf("%zu records of %d bytes, key of %d characters\n", keys.size(), kRecordLength,
                kKeyLength);
    std::printf("%-22s %14s %14s %8s\n", "operation", "engine/s", "sqlite/s", "ratio");
    auto row = [](const char* name, double e, double s) {
        // The last column is engine over SQLite: above 1 the engine is faster.
        std::printf("%-22s %14.0f %14.0f %8.2f\n", name, e, s, e / s);
    };
    row("add record and key", engine.add, sqlite.add);
    row("find by key", engine.find, sqlite.find);
    row("walk the index", engine.walk, sqlite.walk);
    std::filesystem::remove_all(dir);
    return 0;
}
