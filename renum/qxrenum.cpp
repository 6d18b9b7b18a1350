/*
 * Drives a whole run: it parses the command line, charges the buffers to the heap budget, starts
 * the engine, reads the installation's settings and then takes the chosen active conferences in
 * ascending order. Each conference first has any journal of an unfinished run settled; otherwise
 * its old numbers are listed, the map is built, the messages are renumbered and the last-read
 * pointers follow through the same map. The steps share one Run with the map, the log and the
 * window. Most trouble with a single conference is logged and the loop goes on, while Fatal ends
 * the program.
 */
#include "renum/qxrenum.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/records/conf_desc_record.h"
#include "config/records/config_record.h"
#include "config/records/record_file.h"
#include "doorlib/var_records.h"
#include "isam/buffered_entry.h"
#include "isam/isam.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/heap.h"
#include "renum/command_line.h"
#include "renum/journal.h"
#include "renum/message_base.h"
#include "renum/run.h"
#include "renum/user_pointers.h"

namespace ormb::renum {
namespace {

constexpr std::uint16_t kSectionBufferBytes = 512;
constexpr std::int32_t kPageStackReserve = 10000;
constexpr std::size_t kMostDirectory = 64;
constexpr std::size_t kFileBuffer = 32 << 20;

// A buffer's share of the heap budget, given back when the run ends.
class HeapCharge {
public:
    HeapCharge() = default;
    ~HeapCharge() { rt::HeapRelease(bytes_); }
    HeapCharge(const HeapCharge&) = delete;
    HeapCharge& operator=(const HeapCharge&) = delete;

    // May be called repeatedly: only amounts that were granted are added up, so the destructor
    // releases exactly what was reserved.
    bool Take(std::int32_t bytes) {
        if (!rt::HeapReserve(bytes)) return false;
        bytes_ += bytes;
        return true;
    }

private:
    std::int32_t bytes_ = 0;
};

// The engine for the whole run, its files buffered (the run has them to itself), stopped when
// the run ends.
class Engine {
public:
    Engine() { isam::InitIsamUnit(); }
    // The engine stops while the buffered entry is still installed. The entry is then detached
    // before files_, destroyed after this body, goes away; otherwise the engine would be left with
    // a dangling pointer.
    ~Engine() {
        if (started_) isam::ExitIsam();
        isam::SetDosEntry(nullptr);
        doorlib::FreeSectionBuffer();
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool Start() {
        started_ = isam::InitIsam(isam::kSingleUser, kPageStackReserve, 0) != 0;
        // The buffered entry is installed only once the engine has started; after a failed start
        // the destructor skips ExitIsam.
        if (started_) isam::SetDosEntry(&files_);
        return started_;
    }

private:
    bool started_ = false;
    isam::BufferedDosEntry files_{kFileBuffer};
};

// Keeps at most the first 64 characters. File names are appended directly to the result, so the
// stored path must bring its own closing separator.
std::string Directory(const PString<67>& path) { return path.str().substr(0, kMostDirectory); }

struct Installation {
    std::string user_directory;
    config::ActiveConferences active;
};

Installation ReadInstallation(Run& run) {
    config::RecordFile file(sizeof(config::ConfigRecord));
    if (file.Open("MAKEORMB.DAT", dos::mode::kRead) != 0) run.Fatal("Unable to open MAKEORMB.DAT");
    config::ConfigRecord record{};
    // Fatal does not return, so the values handed back below come from a record that was read
    // without error.
    if (file.ReadRecord(0, record) != 0) {
        file.Close();
        run.Fatal("Unable to read MAKEORMB.DAT");
    }
    return {Directory(record.user_database_path), record.active_conferences};
}

std::optional<config::ConfDescRecord> ReadConference(Run& run, std::uint16_t conference) {
    config::RecordFile file(sizeof(config::ConfDescRecord));
    if (file.Open("CONFDESC.DAT", dos::mode::kRead) != 0) {
        run.log.Write("Unable to open CONFDESC.DAT");
        return std::nullopt;
    }
    config::ConfDescRecord record{};
    // The conference number, counted from 0, is itself the record index. A failure here costs only
    // this conference, unlike one in MAKEORMB.DAT.
    if (file.ReadRecord(conference, record) != 0) {
        run.log.Write("Unable to read CONFDESC.DAT");
        return std::nullopt;
    }
    return record;
}

std::string ThreeDigits(std::uint16_t number) {
    std::string text = std::to_string(number);
    // 7 becomes 007 and 1234 stays as it is; the size test keeps the unsigned subtraction from
    // wrapping.
    return std::string(text.size() < 3 ? 3 - text.size() : 0, '0') + text;
}

// A quick renumber cut short leaves TEMP for its own base: no other base's work may make it
// again until that base is done. True (logged) when TEMP waits for another conference.
bool TemporaryTaken(Run& run, std::string_view directory, std::uint16_t conference) {
    const std::optional<std::uint16_t> waiting = WaitingForTemporary(directory);
    if (!waiting || *waiting == conference) return false;
    run.log.Write("TEMP waits for conference " + std::to_string(*waiting) + ", conference " +
                  std::to_string(conference) + " passed over");
    return true;
}

// Works one conference from journal check to user pointers. Each early return leaves the rest of
// the run able to go on, so the base must be closed by then, either here or by RenumberBase or
// FinishBase, which close it themselves.
void RenumberConference(Run& run, const Installation& installation, std::uint16_t conference) {
    ProgressScreen& screen = *run.screen;
    screen.DrawLabels();
    const std::optional<config::ConfDescRecord> description = ReadConference(run, conference);
    if (!description) return;
    const std::string directory = Directory(description->message_path);
    const std::string name = directory + "MSG" + ThreeDigits(conference);
    screen.ShowConference(description->number, description->name.view());

    Journal journal;
    const JournalState journalled = ReadJournal(name, conference, journal);
    // With an unreadable journal there is no telling how far the earlier run came, so neither base
    // nor users are touched.
    if (journalled == JournalState::kDamaged) {
        run.log.Write("Unable to read " + JournalName(name));
        return;
    }
    // A renumber of this base was cut short: it is finished first.
    if (journalled == JournalState::kFound && journal.users_phase) {
        // In the users' phase only a quick run's copy may still have to be put in place. The
        // pointers are written from the words kept in the journal, because mapping them again
        // would renumber those already changed. If the replacement fails, the users are left
        // alone.
        if (!journal.replace_base || ReplaceBase(run.log, TemporaryName(directory), name)) {
            FinishLastRead(run, installation.user_directory, journal, name);
        }
        return;
    }
    isam::IsamFileBlock* base = nullptr;
    // Opened only after the branch above, since ReplaceBase needs the base closed.
    isam::BTOpenFileBlock(base, name, false, false, false, false);
    if (!isam::IsamOK) {
        run.log.Write(EngineError(" opening conference " + std::to_string(conference) +
                                  " message database"));
        return;
    }
    if (journalled == JournalState::kFound) {
        if (TemporaryTaken(run, directory, conference)) {
            isam::BTCloseFileBlock(base);
            return;
        }
        // The map comes from the journal here, not from a walk of the half-changed base, and
        // RemapLastRead then uses that same map.
        if (FinishBase(run, base, directory, name, journal)) {
            RemapLastRead(run, installation.user_directory, conference, name);
        }
        return;
    }
    std::optional<std::vector<JournalMessage>> listed = ReadOldNumbers(run, base);
    if (!listed) {
        // Logged before the close, because the text takes the engine's current error number, which
        // another engine call could change.
        run.log.Write(EngineError(" reading conference " + std::to_string(conference) +
                                  " message database"));
        isam::BTCloseFileBlock(base);
        return;
    }
    // Relies on the list ReadOldNumbers has just filled. An empty base counts as numbered too, so
    // neither it nor its users are written.
    if (run.map.AlreadyNumbered()) {
        isam::BTCloseFileBlock(base);
        if (!isam::IsamOK) run.Fatal(EngineError(" closing message database"));
        return;
    }
    // Asked only now, so a conference with nothing to renumber is not logged as passed over.
    if (TemporaryTaken(run, directory, conference)) {
        isam::BTCloseFileBlock(base);
        return;
    }
    // Must precede RenumberBase and RemapLastRead, which depend on the map. The count is also the
    // new high number: messages 3, 7 and 9 end at 3.
    run.map.Build();
    screen.ShowNewHigh(static_cast<std::uint16_t>(run.map.Count()));
    if (!RenumberBase(run, base, directory, name, conference, std::move(*listed))) return;
    if (run.quick) {
        // RemapLastRead calls this back after journalling the new words and before writing any
        // user. A run cut short in between can thus finish both the replacement and the pointers.
        RemapLastRead(run, installation.user_directory, conference, name,
                      [&] { return ReplaceBase(run.log, TemporaryName(directory), name); });
    } else {
        RemapLastRead(run, installation.user_directory, conference, name);
    }
}

}  // namespace

void QxrenumMain() {
    ConsoleLine("QXRENUM Version 3.50");
    NumberMap map;
    Run run(map);
    HeapCharge charges;
    if (!charges.Take(sizeof(ConferenceSet))) run.Fatal("Unable to allocate conference bitset");
    const std::vector<std::string> args = [] {
        std::vector<std::string> all;
        for (int i = 1; i <= rt::ParamCount(); ++i) all.push_back(rt::ParamStr(i));
        return all;
    }();
    const CommandLine line = ParseCommandLine(args);
    if (line.outcome != CommandLine::Outcome::kRun) {
        if (line.outcome == CommandLine::Outcome::kInvalidOption) {
            ConsoleLine(line.invalid + " is an invalid option.");
        }
        for (const std::string& usage : UsageLines()) ConsoleLine(usage);
        return;
    }

    // Created only after the command line is accepted, so a usage answer never starts the engine.
    // Being declared after the charges, it is also torn down before they are released.
    Engine engine;
    run.quick = line.quick;
    if (!doorlib::AllocSectionBuffer(kSectionBufferBytes)) {
        run.Fatal("Insufficient memory for record buffer");
    }
    // NumberMap already holds its memory; these two charges only count it against the heap budget,
    // 131,072 bytes for each table.
    if (!charges.Take(kNumberTableBytes / 2)) run.Fatal("Unable to allocate old message indexes");
    if (!charges.Take(kNumberTableBytes / 2)) run.Fatal("Unable to allocate new message indexes");
    if (!engine.Start()) run.Fatal("Insufficient memory for pagestack");
    const Installation installation = ReadInstallation(run);
    if (!charges.Take(kWindowBufferBytes)) run.Fatal("Unable to allocate window buffer");
    run.screen = std::make_unique<ProgressScreen>();

    for (std::uint16_t conference = 0; conference < kConferences; ++conference) {
        // A conference has to be both chosen on the command line and active in the installation.
        if (line.conferences.Test(conference) && installation.active.Test(conference)) {
            RenumberConference(run, installation, conference);
        }
    }
    // The window goes first, since restoring the saved screen afterwards would wipe out the lines
    // written below.
    run.screen.reset();
    if (run.log.AnythingLogged()) {
        ConsoleLine();
        ConsoleLine("Errors occurred during renumber, see QXRENUM.LOG for details.");
        ConsoleLine();
        ConsoleLine();
    }
}

}  // namespace ormb::renum
