// Several stations on one shared file block against as many processes on one SQLite database.
// Each station is a forked process with its own engine (DOS region locks, its own station
// number); for the given seconds it does 80% reads (read lock, find a random key, get the
// record, unlock) and 20% writes (write lock, add a record, add its key, unlock). SQLite runs
// the same mix in WAL mode with synchronous=NORMAL, one operation per transaction. Records of
// 64 bytes with one unique key of 20 characters. The file block must pass the integrity walk
// after every run.
// Usage: isam_shared RECORDS SECONDS STATIONS...
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "isam/integrity.h"
#include "bench/isam/workload.h"
#include "isam/isam.h"
#include "platform/dos/dos.h"
#include "platform/runtime/heap.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using ormb::bench::kKeyLength;
using ormb::bench::kRecordLength;
using ormb::bench::MakeKeys;
// Loads one template for each store, then for each number of stations runs a fresh copy of it
// under a timed mix. RunStations forks the stations, holds them at a StartLine until all are ready
// and adds up the Tally that each sends back through a pipe. EngineStation and SqliteStation
// supply the read and write steps, and RunMix decides which comes next. The parent shuts down its
// engine and closes its database before any fork, so each station opens its own. After an engine
// run the number of index entries is checked against the writes counted in the tallies.
constexpr int kWritesInFive = 1;  // one operation in five writes
// The page buffers: the doors' 8 slots, and as many slots as a heap of 64 MiB holds.
constexpr std::int32_t kEightSlots = 0x40000000;
constexpr std::int32_t kWholeHeap = 0;
constexpr std::int32_t kHeapBytes = 64 << 20;

void Die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// A key no other station and no loaded record has: a letter sorts after the digits.
std::string NewKey(int station, long long counter) {
    char text[kKeyLength + 1];
    // One letter, three digits of station and sixteen of counter make 20 characters: station 2
    // with counter 15 gives W0020000000000000015. Stations must stay below 1000, as a fourth digit
    // would push the last digit of the counter out of the buffer and make keys repeat.
    std::snprintf(text, sizeof text, "W%03d%016lld", station, counter);
    return {text, kKeyLength};
}

std::vector<std::byte> RecordWith(const std::string& key) {
    std::vector<std::byte> record(kRecordLength, std::byte{0x5A});
    std::memcpy(record.data() + 4, key.data(), key.size());
    std::memset(record.data(), 0, 4);
    return record;
}

// What one station did in its seconds.
struct Tally {
    // Counts completed operations, reads and writes together. A Tally goes through a pipe as raw
    // bytes, so the struct may hold plain values only; a string or a pointer would mean nothing in
    // the parent process.
    long long ops = 0;
    long long writes = 0;
    long long lock_retries = 0;  // steps a lock conflict refused and that were tried again
    std::int32_t slots = 0;
    int failed = 0;  // 0, or the engine's or SQLite's error that stopped the station
};

// The station's side of the start: says it is ready, then waits for everyone's go.
class StartLine {
public:
    StartLine(int ready, int go) : ready_(ready), go_(go) {}
    void ReadyAndWait() const {
        char c = 'r';
        if (::write(ready_, &c, 1) != 1 || ::read(go_, &c, 1) != 1) ::_exit(2);
    }

private:
    int ready_;
    int go_;
};

using StationBody = std::function<Tally(int station, const StartLine& start)>;

// Runs `body` in one forked process per station, starts them together and adds up their
// tallies.
Tally RunStations(int stations, const StationBody& body) {
    struct Child {
        pid_t pid;
        int from;
        int go;
    };
    std::vector<Child> children;
    for (int s = 1; s <= stations; ++s) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) Die("pipe");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            ormb::dos::ResetForTests();
            const Tally tally = body(s, StartLine(up[1], down[0]));
            // The tally follows the ready byte in the same pipe. It is far smaller than PIPE_BUF,
            // so it is written in one piece. _exit leaves without running exit handlers or
            // flushing buffers inherited from the parent.
            if (::write(up[1], &tally, sizeof tally) != sizeof tally) ::_exit(2);
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        children.push_back({pid, up[0], down[1]});
    }
    // Two separate loops: no station gets its go until all have reported ready. In a single loop
    // the first stations would run for a while without competition.
    for (const Child& c : children) {
        char ready = 0;
        // The parent has closed its own write end of this pipe, so a station that died gives end
        // of file here, a read of 0 bytes, and not an endless wait.
        if (::read(c.from, &ready, 1) != 1) Die("a station did not start");
    }
    for (const Child& c : children) {
        if (::write(c.go, "g", 1) != 1) Die("go");
    }
    Tally total;
    for (const Child& c : children) {
        Tally t;
        if (::read(c.from, &t, sizeof t) != sizeof t) Die("a station ended without its tally");
        int status = 0;
        ::waitpid(c.pid, &status, 0);
        total.ops += t.ops;
        total.writes += t.writes;
        total.lock_retries += t.lock_retries;
        total.slots = std::max(total.slots, t.slots);
        if (t.failed != 0) total.failed = t.failed;
        ::close(c.from);
        ::close(c.go);
    }
    return total;
}

// The mix of one station: calls `read` or `write` until the seconds have passed; false when
// one of them failed.
template <typename Read, typename Write>
bool RunMix(int station, int seconds, Tally& tally, Read read, Write write) {
    // Each station has its own sequence, and station 1 gets seed 1001 in each run. Engine and
    // SQLite stations of the same number therefore draw from the same sequence.
    std::mt19937_64 rng(1000 + station);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const bool writing = rng() % 5 < kWritesInFive;
        // The count of writes done so far serves as the counter in NewKey. It rises only after a
        // write succeeded, so a station does not use a key twice within a run. A failed operation
        // is not counted and stops the station at once.
        if (!(writing ? write(tally.writes) : read(rng))) return false;
        ++tally.ops;
        if (writing) ++tally.writes;
    }
    return true;
}

// ---- The engine --------------------------------------------------------------------------

const char* const kTemplate = "C:\\TEMPLATE";
const char* const kRun = "C:\\RUN";

void Check(bool ok, const char* what) {
    if (!ok) Die(std::string(what) + " failed (engine error " + std::to_string(ormb::isam::IsamError) + ")");
}

void LoadEngineTemplate(const std::vector<std::string>& keys) {
    using namespace ormb::isam;
    ormb::rt::SetHeapBudget(kHeapBytes);
    Check(InitIsam(kSingleUser, 0, 0) > 0, "InitIsam");
    IsamKeyDescr descr{};
    descr[0] = IsamKeyEntry{kKeyLength, 0};
    BTCreateFileBlock(kTemplate, kRecordLength, 1, descr);
    Check(IsamOK, "create");
    IsamFileBlock* block = nullptr;
    BTOpenFileBlock(block, kTemplate, false, false, false, false);
    Check(IsamOK, "open");
    for (const std::string& key : keys) {
        std::int32_t n = 0;
        BTAddRec(block, n, RecordWith(key));
        BTAddKey(block, 1, n, key);
    }
    Check(IsamOK, "load");
    BTCloseFileBlock(block);
    // The engine must be shut down before the forks, since each station calls InitIsam for itself
    // with its own lock mode and buffer.
    ExitIsam();
}

// Retries a step at once while another station's lock outlasted the engine's own wait (the
// door's wrappers would wait 300 to 699 ms first); how often is printed after each run.
template <typename Step>
bool Retrying(Tally& tally, Step step) {
    // There is no limit on the attempts: a conflict, error class 2, is tried again until the step
    // succeeds or fails in another way. The whole step is repeated, so it should hold just the one
    // call that may be refused.
    for (;;) {
        step();
        if (ormb::isam::IsamOK) return true;
        if (ormb::isam::IsamErrorClass() != 2) return false;
        ++tally.lock_retries;
    }
}

Tally EngineStation(int station, const StartLine& start, std::int32_t buffer, int seconds,
                    const std::vector<std::string>& keys) {
    using namespace ormb::isam;
    Tally tally;
    ormb::rt::SetHeapBudget(kHeapBytes);
    IsamStation = static_cast<std::uint16_t>(station);
    tally.slots = InitIsam(kDosRegionLocks, buffer, 0);
    IsamFileBlock* block = nullptr;
    if (tally.slots > 0) {
        Retrying(tally, [&] { BTOpenFileBlock(block, kRun, false, false, false, true); });
    }
    // Reached even when InitIsam or the open failed. Without the ready byte the parent would take
    // the first byte of the Tally for it, and the error in `failed` would be lost.
    start.ReadyAndWait();
    if (!IsamOK) {
        tally.failed = IsamError;
        return tally;
    }
    std::vector<std::byte> record(kRecordLength);
    auto read = [&](std::mt19937_64& rng) {
        // Picks from the loaded keys only, which no station removes, so a key that is not found
        // counts as a failure.
        const std::string& key = keys[rng() % keys.size()];
        std::int32_t n = 0;
        if (!Retrying(tally, [&] { BTReadLockFileBlock(block); })) return false;
        BTFindKey(block, 1, n, key);
        if (IsamOK) BTGetRec(block, n, record, false);
        // The result is saved before the unlock, because the unlock sets IsamOK anew. The unlock
        // is reached after a failed search too, so the other stations are not left waiting.
        const bool found = IsamOK && std::memcmp(record.data() + 4, key.data(), key.size()) == 0;
        BTUnlockFileBlock(block);
        return found && IsamOK;
    };
    auto write = [&](long long op) {
        const std::string key = NewKey(station, op);
        std::int32_t n = 0;
        if (!Retrying(tally, [&] { BTLockFileBlock(block); })) return false;
        BTAddRec(block, n, RecordWith(key));
        if (IsamOK) BTAddKey(block, 1, n, key);
        const bool added = IsamOK;
        BTUnlockFileBlock(block);
        return added && IsamOK;
    };
    // A record that doesn't match its key fails without an engine error. -1 stands for that, since
    // 0 would read as success.
    if (!RunMix(station, seconds, tally, read, write)) tally.failed = IsamError != 0 ? IsamError : -1;
    BTCloseFileBlock(block);
    ExitIsam();
    return tally;
}

// ---- SQLite ------------------------------------------------------------------------------

void Sql(sqlite3* db, const char* text) {
    char* error = nullptr;
    if (sqlite3_exec(db, text, nullptr, nullptr, &error) != SQLITE_OK) Die(std::string("sqlite: ") + error);
}

sqlite3* OpenSqlite(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Die("sqlite open");
    // A station waits up to 60 seconds for another's lock before it gets SQLITE_BUSY, so the
    // retrying happens inside SQLite and is not counted.
    sqlite3_busy_timeout(db, 60000);
    Sql(db, "PRAGMA journal_mode=WAL");
    Sql(db, "PRAGMA synchronous=NORMAL");
    return db;
}

void LoadSqliteTemplate(const std::vector<std::string>& keys, const std::string& path) {
    sqlite3* db = OpenSqlite(path);
    Sql(db, "CREATE TABLE t(key TEXT PRIMARY KEY, data BLOB) WITHOUT ROWID");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
    Sql(db, "BEGIN");
    for (const std::string& key : keys) {
        const std::vector<std::byte> record = RecordWith(key);
        sqlite3_bind_text(insert, 1, key.data(), kKeyLength, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, record.data(), kRecordLength, SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) Die("sqlite load");
        sqlite3_reset(insert);
    }
    Sql(db, "COMMIT");
    sqlite3_finalize(insert);
    // Closing the last connection moves the write-ahead log into the database file, so main can
    // copy that one file and have all the records. The statement must be finalized first, or the
    // close is refused.
    sqlite3_close(db);
}

Tally SqliteStation(int station, const StartLine& start, const std::string& path, int seconds,
                    const std::vector<std::string>& keys) {
    Tally tally;
    // Opened after the fork, as an SQLite connection must not be carried into a child process.
    sqlite3* db = OpenSqlite(path);
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM t WHERE key = ?", -1, &select, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
    start.ReadyAndWait();
    std::vector<std::byte> record(kRecordLength);
    int rc = SQLITE_OK;
    auto read = [&](std::mt19937_64& rng) {
        const std::string& key = keys[rng() % keys.size()];
        sqlite3_bind_text(select, 1, key.data(), kKeyLength, SQLITE_STATIC);
        rc = sqlite3_step(select);
        const bool found = rc == SQLITE_ROW && sqlite3_column_bytes(select, 0) == kRecordLength;
        if (found) std::memcpy(record.data(), sqlite3_column_blob(select, 0), kRecordLength);
        // The reset ends the read transaction that the step began, and the blob is copied before
        // it because its pointer does not outlive it.
        sqlite3_reset(select);
        return found;
    };
    auto write = [&](long long op) {
        const std::string key = NewKey(station, op);
        const std::vector<std::byte> data = RecordWith(key);
        sqlite3_bind_text(insert, 1, key.data(), kKeyLength, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, data.data(), kRecordLength, SQLITE_STATIC);
        rc = sqlite3_step(insert);
        sqlite3_reset(insert);
        return rc == SQLITE_DONE;
    };
    if (!RunMix(station, seconds, tally, read, write)) tally.failed = rc;
    sqlite3_finalize(select);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return tally;
}

// ---- The runs ----------------------------------------------------------------------------

void CopyFiles(const fs::path& dir, const std::string& from, const std::string& to) {
    for (const char* ext : {".DAT", ".IX"}) {
        fs::copy_file(dir / (from + ext), dir / (to + ext), fs::copy_options::overwrite_existing);
    }
    // A .DIA file from the previous run belongs to the files just overwritten. Removing one that
    // isn't there is no error.
    fs::remove(dir / (to + ".DIA"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: isam_shared RECORDS SECONDS STATIONS...\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const int seconds = std::atoi(argv[2]);
    char pattern[] = "/tmp/ormb-shared-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const fs::path dir = pattern;
    ::setenv("ORMB_DRIVES", ("C=" + dir.string()).c_str(), 1);
    ormb::dos::ResetForTests();

    const std::vector<std::string> keys = MakeKeys(count);
    LoadEngineTemplate(keys);
    const std::string sqlite_template = (dir / "template.sqlite").string();
    const std::string sqlite_run = (dir / "run.sqlite").string();
    LoadSqliteTemplate(keys, sqlite_template);
    std::printf("%zu records of %d bytes, key of %d characters, %d s per run\n", keys.size(),
                kRecordLength, kKeyLength, seconds);
    // Flushed before the forks: a child that ends through Die runs std::exit, which would print
    // its inherited copy of any text still in the buffer.
    std::fflush(stdout);

    int status = 0;
    for (int a = 3; a < argc; ++a) {
        const int stations = std::atoi(argv[a]);
        // A log left from the last run must not be applied to the new copy. copy_file also fails
        // when its target exists, so the database itself has to go as well.
        for (const char* ext : {"", "-wal", "-shm"}) fs::remove(sqlite_run + ext);
        fs::copy_file(sqlite_template, sqlite_run);
        const Tally sqlite = RunStations(stations, [&](int s, const StartLine& start) {
            return SqliteStation(s, start, sqlite_run, seconds, keys);
        });
        if (sqlite.failed != 0) Die("sqlite station failed: " + std::to_string(sqlite.failed));
        // One SQLite run per number of stations serves as the measure for both engine buffer
        // sizes.
        const double sqlite_rate = static_cast<double>(sqlite.ops) / seconds;
        for (const std::int32_t buffer : {kEightSlots, kWholeHeap}) {
            // Each run needs a fresh block because the counters in NewKey start at 0 again, and
            // the keys of the run before would collide with the new ones.
            CopyFiles(dir, "TEMPLATE", "RUN");
            const Tally engine = RunStations(stations, [&](int s, const StartLine& start) {
                return EngineStation(s, start, buffer, seconds, keys);
            });
            if (engine.failed != 0) Die("engine station failed: " + std::to_string(engine.failed));
            const double engine_rate = static_cast<double>(engine.ops) / seconds;
            std::printf("stations %d slots %d: engine %.0f/s sqlite %.0f/s ratio %.2f\n", stations,
                        engine.slots, engine_rate, sqlite_rate, engine_rate / sqlite_rate);
            std::fflush(stdout);
            // Every write added one entry.
            const ormb::isam::IntegrityReport report = ormb::isam::CheckFileBlockFiles(kRun);
            // Counts the entries of the first index, the only one created. With 1,000 loaded
            // records and 250 writes it must hold 1,250; any other number sets the exit code to 1,
            // but the remaining runs still go on.
            const std::size_t entries = report.entries.empty() ? 0 : report.entries.front().size();
            if (!report.ok()) {
                std::printf("  integrity walk: %s\n", report.problems.front().c_str());
                status = 1;
            } else if (entries != keys.size() + static_cast<std::size_t>(engine.writes)) {
                std::printf("  integrity walk: %zu entries for %zu records and %lld writes\n",
                            entries, keys.size(), engine.writes);
                status = 1;
            }
            std::fprintf(stderr, "  lock conflicts retried: %lld\n", engine.lock_retries);
        }
    }
    fs::remove_all(dir);
    return status;
}
