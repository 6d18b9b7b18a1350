// The bulk conversions against a plain copy of what they write. It builds a large v2.x
// installation and runs UPGRADE over it, and a set of message bases with gaps in their numbers
// and runs QXRENUM over them (in place, then quick), each as the sysop runs it: the program
// itself, headless, from a key script. Each run is set against `cp -r` of the files the program
// wrote, to a new directory, timed in the same run. Each is timed over several rounds and
// the medians are set against each other, so that one slow moment of a loaded machine does not
// decide the figure.
// Usage: conversions [scale [keep]]   (scale 1: about 24 MB of old files, 50,000 messages to
// renumber; with `keep`, a directory that must not exist yet, what the programs wrote is left
// there: UPGRADE/NEW, and the message bases renumbered in place (RENUM-A) and quick (RENUM-Q))
// The old message file holds at most 65,535 messages, whatever the scale.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "config/records/conf_desc_record.h"
#include "config/records/config_record.h"
#include "doorlib/key_forms.h"
#include "doorlib/message_record.h"
#include "doorlib/record_view.h"
#include "doorlib/user_record.h"
#include "doorlib/var_records.h"
#include "isam/isam.h"
#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"

// Builds two sets of input files inside this process, then times separate programs over them. The
// fixture makers fill and close their file blocks within WithEngine; only after that does Report
// start its rounds, each of which uses Timed for the program and TimedCopy for the copy. The
// fixture code shares the engine's globals IsamOK and IsamError, so Check has to follow the call
// it judges directly. ORMB_DRIVES links the two halves: WithEngine sets it for this process, and
// Drive builds it for the programs, which Timed starts with the contents of environ plus that
// addition.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace ormb;

void Check(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "%s failed (engine error %u)\n", what.c_str(), isam::IsamError);
    std::exit(1);
}

// An old record built at the offsets of its layout.
class Old {
public:
    explicit Old(std::size_t size) : bytes_(size, '\0') {}
    Old& Byte(std::size_t at, std::uint8_t v) {
        bytes_.at(at) = static_cast<char>(v);
        return *this;
    }
    Old& Long(std::size_t at, std::int32_t v) {
        // Touches the last of the four bytes first, so that an offset too near the end throws here
        // and the unchecked memcpy stays inside the record.
        bytes_.at(at + 3);
        std::memcpy(bytes_.data() + at, &v, sizeof v);
        return *this;
    }
    Old& Str(std::size_t at, std::string_view text) {
        // A length byte, then the characters: "Sam" at 17 puts 3 in byte 17 and the letters in
        // bytes 18 to 20, and the next line checks byte 20. The text must be at most 255
        // characters to fit the length byte. Only the record's end is checked, not the width of
        // the field.
        Byte(at, static_cast<std::uint8_t>(text.size()));
        bytes_.at(at + text.size());
        std::memcpy(bytes_.data() + at + 1, text.data(), text.size());
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

void WriteHost(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Text(std::size_t n, std::size_t width) {
    static const char kWords[] = "THE QUICK SYSOP MOVED HIS BOARD TO A NEW RELEASE AND KEPT ALL ";
    std::string text;
    // The start moves 7 characters for each n and wraps round the 62 characters of kWords; the -1
    // leaves out the terminating zero. Text(1, 5) starts at index 7 and gives "CK SY". Equal
    // arguments give equal text, so the input is the same in each run.
    for (std::size_t i = 0; text.size() < width; ++i) text += kWords[(n * 7 + i) % (sizeof kWords - 1)];
    return text;
}

// Runs `body` as a program of its own, with the engine and the section buffer, over drive C.
void WithEngine(const fs::path& drive, const std::function<void()>& body) {
    ::setenv("ORMB_DRIVES", ("C=" + drive.string()).c_str(), 1);
    dos::ResetForTests();
    rt::RunProgram(std::vector<std::string>{"FIXTURE"}, [&] {
        isam::InitIsamUnit();
        Check(isam::InitIsam(isam::kSingleUser, isam::kEightSlots, 0) > 0, "InitIsam");
        Check(doorlib::AllocSectionBuffer(512), "section buffer");
        body();
        // Takes things down in the reverse order of their set-up: file blocks, engine, section
        // buffer. The timed programs work on these files later, so no block may remain open here.
        isam::BTCloseAllFileBlocks();
        isam::ExitIsam();
        doorlib::FreeSectionBuffer();
    });
    ::unsetenv("ORMB_DRIVES");
}

isam::IsamFileBlock* CreateBlock(const std::string& name, std::int32_t length, std::uint16_t indexes,
                                 const isam::IsamKeyDescr& keys) {
    isam::BTCreateFileBlock(name, length, indexes, keys);
    Check(isam::IsamOK, "create " + name);
    isam::IsamFileBlock* block = nullptr;
    isam::BTOpenFileBlock(block, name, false, false, false, false);
    Check(isam::IsamOK, "open " + name);
    return block;
}

// ---- The old installation ------------------------------------------------------------------
struct OldSizes {
    int users, files, messages;
};

// The old message file numbers its messages across all conferences, one number each.
constexpr int kMostOldMessages = 65535;

void MakeOldInstallation(const fs::path& root, const OldSizes& n) {
    // An offset outside the size given to Old throws. The paths set here must agree with where the
    // rest of this function writes: OLD/DATA and OLD/MSGS, seen as drive C.
    Old config(11769);
    config.Str(679, "C:\\OLD\\MSGS\\").Str(747, "C:\\OLD\\DATA\\FILES.X").Str(815, "C:\\OLD\\DATA\\");
    config.Str(17, "Sam").Byte(11665, 1).Str(4178 + 31, "All files").Str(4984 + 31, "C:\\FILES");
    WriteHost(root / "OLD/CONFIGQX.BBS", config.bytes());

    std::string users = Old(258).Long(0, -1).bytes();
    for (int i = 0; i < n.users; ++i) {
        users += Old(258)
                     .Str(4, "USER " + std::to_string(100000 + i))
                     .Str(42, Text(i, 24))
                     .Str(88, "555-1234")
                     .Str(117, "ABCDEFGHIJ")
                     .Long(208, 140000 + i % 700)
                     .bytes();
    }
    WriteHost(root / "OLD/DATA/USERFILE.DAT", users);

    std::string files;
    for (int i = 0; i < n.files; ++i) {
        files += Old(178)
                     .Str(4, "F" + std::to_string(1000000 + i) + ".ZIP")
                     .Str(48, Text(i, 38))
                     .Str(89, Text(i + 3, 30))
                     .Str(130, "USER " + std::to_string(100000 + i % n.users))
                     .Byte(168, 'A')
                     .bytes();
    }
    WriteHost(root / "OLD/DATA/FILESPEC.DAT", files);

    fs::create_directories(root / "OLD/MSGS");
    WithEngine(root, [&] {
        isam::IsamKeyDescr keys{};
        // All entries get the same key length of 4. The block is made with four indexes, but only
        // 1 and 4 receive keys below.
        for (auto& k : keys) k = {4, 0};
        isam::IsamFileBlock* block = CreateBlock("C:\\OLD\\MSGS\\MSGFILE", 512, 4, keys);
        for (int i = 0; i < std::min(n.messages, kMostOldMessages); ++i) {
            // A header of 136 bytes and eight line slots of 81 (a length byte and up to 80
            // characters) come to 784 bytes, more than one 512-byte section can hold.
            Old m(136 + 81 * 8);
            // Numbering starts at 1. With the cap of 65,535 messages the last number still fits 16
            // bits; one more would wrap to 0.
            const auto number = static_cast<std::uint16_t>(i + 1);
            const char letter = static_cast<char>('A' + i % 26);
            // Low byte first: message 300 (0x012C) stores 0x2C, then 0x01.
            m.Byte(4, number & 0xFF).Byte(5, number >> 8);
            m.Long(6, 140000 + i % 900).Long(10, 3600 + i);
            m.Str(14, "USER " + std::to_string(100000 + i % n.users)).Str(52, i % 3 ? "ALL" : "SAM");
            m.Str(90, "SUBJECT " + Text(i, 20)).Byte(128, static_cast<std::uint8_t>(letter)).Byte(129, 8);
            for (int line = 0; line < 8; ++line) m.Str(136 + 81 * line, Text(i + line, 60));
            std::int32_t ref = 0;
            doorlib::AddVariableRec(block, ref, std::as_bytes(std::span(m.bytes())));
            Check(isam::IsamOK, "old message");
            isam::BTAddKey(block, 1, ref, doorlib::WordToKey(number));
            Check(isam::IsamOK, "old message number key");
            isam::BTAddKey(block, 4, ref, std::string(1, letter) + doorlib::WordToKey(number).str());
            Check(isam::IsamOK, "old message conference key");
        }
        isam::BTCloseFileBlock(block);
    });
}

// ---- The message bases to renumber ---------------------------------------------------------
constexpr int kRenumUsers = 2000;
// Messages are numbered 3, 6, 9 ...: a base of at most this many stays below the 65,520
// numbers a base can hold.
constexpr int kMostPerBase = 20000;

void MakeRenumInstallation(const fs::path& root, int messages) {
    // Ten conferences, more when the bases would grow past kMostPerBase.
    const auto conferences =
        static_cast<std::uint16_t>(std::max(10, (messages + kMostPerBase - 1) / kMostPerBase));
    config::ConfigRecord cfg = config::DefaultConfigRecord('C');
    cfg.user_database_path = "C:\\DATA\\";
    for (std::uint16_t c = 0; c < conferences; ++c) cfg.active_conferences.Set(c);
    WriteHost(root / "MAKEORMB.DAT", std::string(reinterpret_cast<const char*>(&cfg), sizeof cfg));
    std::string descriptions;
    for (std::uint16_t c = 0; c < conferences; ++c) {
        config::ConfDescRecord conference = config::DefaultConfDescRecord('C', c);
        conference.name = "CONFERENCE " + std::to_string(c);
        conference.message_path = "C:\\MSG\\";
        descriptions.append(reinterpret_cast<const char*>(&conference), sizeof conference);
    }
    WriteHost(root / "CONFDESC.DAT", descriptions);
    fs::create_directories(root / "MSG");
    fs::create_directories(root / "DATA");
    // Rounded down, so a remainder is not written. For 50,000 messages the minimum of 10
    // conferences holds and each base gets 5,000. For 500,000 there are 25 conferences of 20,000,
    // and the highest message number is 60,000, which still fits 16 bits.
    const int per_base = messages / conferences;
    WithEngine(root, [&] {
        for (std::uint16_t c = 0; c < conferences; ++c) {
            char name[16];
            std::snprintf(name, sizeof name, "C:\\MSG\\MSG%03u", static_cast<unsigned>(c));
            isam::IsamFileBlock* base = CreateBlock(name, doorlib::kMessageSectionLength,
                                                    doorlib::kMessageIndexes, doorlib::MessageIndexKeys());
            const doorlib::MessageStatusRecord status = doorlib::NewMessageStatus();
            std::int32_t ref = 0;
            isam::BTAddRec(base, ref, doorlib::StoredBytes(status));
            for (int i = 1; i <= per_base; ++i) {
                doorlib::MessageRecord m{};
                m.number = static_cast<std::uint16_t>(3 * i);
                // Replies point into the gaps: 3 * i - 4 is not a multiple of 3 for any i, so it
                // matches no message number. Message 9 (i = 3) has reply_to 5, between messages 3
                // and 6. The first message gets 0.
                m.reply_to = static_cast<std::uint16_t>(i > 1 ? 3 * i - 4 : 0);
                m.from = "USER " + std::to_string(100000 + i % kRenumUsers);
                m.to = i % 4 ? "ALL" : "SAM";
                m.flags = i % 4 ? 0 : doorlib::message_flag::kPersonal;
                m.subject = "SUBJECT " + Text(i, 20);
                // The body is 120 + 1 + 100 + 2 = 223 bytes, and text_length counts the closing
                // 0x1A too. It is set before MessageLength is asked how many bytes of the record
                // to store.
                const std::string body = Text(i, 120) + "\r" + Text(i + 1, 100) + "\r\x1A";
                std::copy(body.begin(), body.end(), m.text);
                m.text_length = static_cast<std::uint16_t>(body.size());
                doorlib::AddVariableRec(base, ref, doorlib::StoredBytes(m, doorlib::MessageLength(m)));
                Check(isam::IsamOK, "message");
                for (std::uint16_t key = 1; key <= doorlib::kMessageIndexes; ++key) {
                    const doorlib::Key bytes = doorlib::MessageKey(key, m);
                    // An empty key means that the message has no entry in that index. Nothing is
                    // added then, and the Check below sees the result of the engine call before.
                    if (!bytes.empty()) isam::BTAddKey(base, key, ref, bytes);
                    Check(isam::IsamOK, "message key");
                }
            }
            isam::BTCloseFileBlock(base);
        }
        // The length depends on the number of conferences. The same value must create the block
        // and cut the record when it is added, since first(length) stores just the front part of
        // the struct.
        const std::size_t length = doorlib::UserRecordLength(conferences);
        isam::IsamFileBlock* users = CreateBlock("C:\\DATA\\ALLUSERS", static_cast<std::int32_t>(length),
                                                 doorlib::kUserIndexes, doorlib::UserIndexKeys());
        for (int i = 0; i < kRenumUsers; ++i) {
            doorlib::UserRecord user{};
            user.name = "USER " + std::to_string(100000 + i);
            user.profile = "NEWUSER";
            for (std::uint16_t c = 0; c < conferences; ++c) {
                // Spreads the values over 0 to 3 * per_base - 1, gaps included. With 5,000
                // messages per base, user 1999 in conference 9 gets 14002, which lies between
                // messages 14001 and 14004.
                user.conference[c].last_read = static_cast<std::uint16_t>((i * 7 + c) % (3 * per_base));
            }
            std::int32_t ref = 0;
            isam::BTAddRec(users, ref, std::as_bytes(std::span(&user, 1)).first(length));
            for (std::uint16_t key = 1; key <= doorlib::kUserIndexes; ++key) {
                const doorlib::Key k = doorlib::UserKey(key, user);
                if (!k.empty()) isam::BTAddKey(users, key, ref, k);
            }
            Check(isam::IsamOK, "user");
        }
        isam::BTCloseFileBlock(users);
    });
}

// ---- Running and timing --------------------------------------------------------------------
// Seconds that the program took, run in `directory` with `env` added; it must end with code 0.
double Timed(const std::vector<std::string>& argv, const fs::path& directory,
             const std::vector<std::string>& env = {}) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    // The additions go last. An inherited variable of the same name would stand before them, where
    // getenv usually finds it first, which is why WithEngine unsets ORMB_DRIVES when it is done.
    environment.insert(environment.end(), env.begin(), env.end());
    // These pointers lead into the strings of `environment` and `words`, so each vector must be
    // complete before its pointers are taken and stay unchanged until the program has started.
    std::vector<char*> envp, args;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = argv;
    for (std::string& a : words) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    // Stays -1 when the spawn fails. WIFEXITED is false for that value, so the check below reports
    // it like a program that ended badly.
    int status = -1;
    if (::posix_spawnp(&pid, words[0].c_str(), &actions, nullptr, args.data(), envp.data()) == 0) {
        ::waitpid(pid, &status, 0);
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended with status %d\n", words[0].c_str(), status);
        std::exit(1);
    }
    return took.count();
}

// `cp -r` of the directories into a new directory beside them.
double TimedCopy(const fs::path& root, const std::vector<std::string>& directories) {
    const fs::path target = root / "COPY";
    // The previous copy is removed outside the timed part. The target must exist before cp starts:
    // with a single source, cp would otherwise make COPY the copy of that directory instead of
    // placing it inside.
    fs::remove_all(target);
    fs::create_directories(target);
    std::vector<std::string> argv = {"cp", "-r"};
    for (const std::string& d : directories) argv.push_back((root / d).string());
    argv.push_back(target.string());
    return Timed(argv, root);
}

std::uintmax_t Bytes(const fs::path& path) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) total += entry.file_size();
    }
    return total;
}

std::vector<std::string> Drive(const fs::path& root) {
    return {"ORMB_VIDEO=headless", "ORMB_DRIVES=C=" + root.string()};
}

constexpr int kRounds = 5;

double Median(std::vector<double> values) {
    // The values come in by copy because sorting changes their order. With five rounds this picks
    // index 2, the middle one; an even count would give the upper of the middle two.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs `round` (which readies the input, runs the program and answers its time and the copy's)
// kRounds times and prints the medians.
void Report(const char* what, const std::function<std::pair<double, double>()>& round,
            std::uintmax_t in, const std::function<std::uintmax_t()>& out) {
    std::vector<double> took, copy;
    for (int r = 0; r < kRounds; ++r) {
        const auto [program, copied] = round();
        took.push_back(program);
        copy.push_back(copied);
    }
    // Each median is taken separately, so the two may come from different rounds. A ratio of 2.00
    // means that the program took twice as long as the copy.
    const double t = Median(took), c = Median(copy);
    // `out` is a function because what it measures exists only once a round has run, while `in`
    // was measured before the first.
    std::printf("%s: %.2f x copy  (%.3f s against cp -r %.3f s, medians of %d; %.1f MB in, %.1f MB out)\n",
                what, t / c, t, c, kRounds, in / 1e6, out() / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const bool keep = argc > 2;
    const fs::path bin = ORMB_PROGRAMS;
    char pattern[] = "/tmp/ormb-conversions-XXXXXX";
    // create_directory answers false when the directory is already there, so kept results are not
    // overwritten. mkdtemp replaces the X's in `pattern`, which the next line then reads.
    if (keep ? !fs::create_directory(argv[2]) : ::mkdtemp(pattern) == nullptr) return 1;
    // Made absolute because the programs run in other directories, where a relative path from the
    // command line would lead elsewhere.
    const fs::path work = fs::canonical(keep ? argv[2] : pattern);

    const fs::path upgrade = work / "UPGRADE";
    MakeOldInstallation(upgrade, {static_cast<int>(20000 * scale), static_cast<int>(30000 * scale),
                                  static_cast<int>(13000 * scale)});
    // The script lies beside NEW, not inside it, because each round deletes NEW.
    WriteHost(upgrade / "keys", " <Down><Down><Down><Down><Down><Down><Down><Enter>CC:\\OLD<Enter>S ");
    std::vector<std::string> env = Drive(upgrade);
    env.push_back("ORMB_KEYS=" + (upgrade / "keys").string());
    Report(
        "upgrade",
        [&] {
            fs::remove_all(upgrade / "NEW");
            fs::create_directories(upgrade / "NEW");
            const double took = Timed({(bin / "UPGRADE").string()}, upgrade / "NEW", env);
            return std::pair(took, TimedCopy(upgrade, {"NEW"}));
        },
        Bytes(upgrade / "OLD"), [&] { return Bytes(upgrade / "NEW"); });
    fs::remove_all(keep ? upgrade / "COPY" : upgrade);

    const fs::path fixture = work / "RENUM";
    MakeRenumInstallation(fixture, static_cast<int>(50000 * scale));
    for (const char* mode : {"-A", "-Q"}) {
        const fs::path run = work / (std::string("RENUM") + mode);
        std::vector<std::string> args = {(bin / "QXRENUM").string(), "-A"};
        if (std::string(mode) == "-Q") args.push_back("-Q");
        Report(
            std::string(mode) == "-Q" ? "qxrenum quick" : "qxrenum",
            [&] {
                fs::remove_all(run);
                // The renumbering changes the files in place, so each round needs a fresh copy of
                // the fixture; a second run over the same files would find the gaps already
                // closed. This copying lies outside the time that Timed measures.
                fs::copy(fixture, run, fs::copy_options::recursive);
                const double took = Timed(args, run, Drive(run));
                return std::pair(took, TimedCopy(run, {"MSG", "DATA"}));
            },
            Bytes(fixture / "MSG") + Bytes(fixture / "DATA"),
            [&] { return Bytes(run / "MSG") + Bytes(run / "DATA"); });
        fs::remove_all(keep ? run / "COPY" : run);
    }
    if (!keep) fs::remove_all(work);
    return 0;
}
