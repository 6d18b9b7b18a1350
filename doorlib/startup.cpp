/*
 * Brings up the state that the door programs share and takes it down again. InitOrmbrin works in a
 * fixed order: home directory, configuration, node number, modem settings, shared files, and each
 * step uses what the earlier ones left in globals such as HomeDirectory and ConfigRecord.
 * ConfigRecord also serves as the started flag that the entry points and the exit handler test. A
 * node taken from AUTONODE.DAT stays marked in the file until ShutdownOrmbrin, or a registered
 * signal action, clears the mark.
 */
#include "doorlib/startup.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "doorlib/config_readers.h"
#include "doorlib/database.h"
#include "doorlib/door_data.h"
#include "doorlib/fatal_error.h"
#include "doorlib/node_info.h"
#include "doorlib/text_utils.h"
#include "doorlib/utilities.h"
#include "doorlib/var_records.h"
#include "isam/isam.h"
#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/signal_cleanup.h"

namespace ormb::doorlib {
namespace {

// Used both to recognise a node work directory and to build WorkDirectory, so a change here alters
// both.
constexpr std::string_view kNodeDirectoryMark = "QXWORK\\NODE";
constexpr std::string_view kNoHomeDirectory = "Could not change to Ormbrin home directory";
constexpr std::uint8_t kExclusive = dos::mode::kReadWrite | dos::mode::kDenyAll;
constexpr std::int32_t kConfigSize = sizeof(config::ConfigRecord);
constexpr std::uint16_t kSectionSize = 512;
constexpr std::uint16_t kMostProfileNames = 1000;
// The node number lives in a byte of the configuration.
constexpr std::int32_t kHighestNodeId = 255;

constexpr std::array<std::string_view, 11> kBuiltInProtocols = {
    "NONE",      "No default", "Xmodem", "Xmodem/CRC", "Ymodem", "Ymodem/G",
    "Xmodem/1K", "Xmodem/1KG", "Kermit", "Zmodem",     "Ascii",
};

// AUTONODE.DAT: byte n - 1 belongs to node n.
constexpr std::size_t kAutoNodeSlots = 250;
// A slot is free only with the allowed bit set and the in-use bit clear: 0x01 can be taken, 0x03
// is occupied, and 0x00 and 0x02 are not offered.
constexpr std::uint8_t kSlotAllowed = 0x01;
constexpr std::uint8_t kSlotInUse = 0x02;

void ChangeOrFail(std::string_view path, std::string_view message) {
    if (ChangeDirectory(path) != 0) FatalError(message);
}

bool FitsByte(std::int32_t value) { return value >= 0 && value <= 0xFF; }

// The automatic node table, open deny-all with its first byte locked while it is worked on.
class AutoNodeTable {
public:
    // Waits tick by tick while another node has the table open. Bytes that cannot be read
    // stay 0, so they are never taken.
    AutoNodeTable() {
        file_.Assign(HomeDirectory + "AUTONODE.DAT");
        do {
            ResetWithMode(file_, kExclusive);
        } while (!ShareRetry());
        if (IoErrCode != 0) IoFatal("reading AUTONODE.DAT");
        if (!LockRegion(file_.handle(), 0, 1, true)) IoFatal("locking AUTONODE.DAT");
        // A short file gives fewer slots. The count read bounds both Slots and Write, so writing
        // back does not lengthen the file.
        read_ = file_.ReadSome(slots_.data(), slots_.size());
        if (IoErr()) IoFatal("reading AUTONODE.DAT");
    }

    std::span<std::uint8_t> Slots() { return {slots_.data(), read_}; }

    // Writes back the bytes that were read.
    void Write(std::uint8_t node) {
        // Reading moved the file position, so it goes back to the start before the bytes are
        // rewritten.
        file_.Seek(0);
        file_.Write(slots_.data(), read_);
        if (IoErr()) IoFatal("writing AUTONODE.DAT for node " + std::to_string(node));
    }

    void Close() {
        // The unlock needs the open handle, so it comes before the close.
        if (!LockRegion(file_.handle(), 0, 1, false)) IoFatal("unlocking AUTONODE.DAT");
        file_.Close();
    }

private:
    dos::RecordFile file_{1};
    std::array<std::uint8_t, kAutoNodeSlots> slots_{};
    std::uint16_t read_ = 0;
};

// The ticket of the slot's release by a signal that ends the program (a hang-up), which skips
// the exit handlers.
int g_slot_signal_ticket = -1;

void ReleaseSlotOnSignal(std::uint8_t node) {
    // The byte index is node - 1, so node 5 has bit 0x02 of byte 4 cleared. Without a host path
    // nothing is registered and the ticket stays -1.
    if (const auto path = dos::HostPath(HomeDirectory + "AUTONODE.DAT")) {
        g_slot_signal_ticket = rt::ClearFileBitsOnSignal(*path, node - 1u, kSlotInUse);
    }
}

// Marks the lowest free automatic node in use and makes it this program's node.
std::uint8_t TakeAutoNodeSlot() {
    AutoNodeTable table;
    std::span<std::uint8_t> slots = table.Slots();
    auto free = std::find_if(slots.begin(), slots.end(), [](std::uint8_t slot) {
        return (slot & (kSlotAllowed | kSlotInUse)) == kSlotAllowed;
    });
    std::uint8_t node = 0;
    if (free != slots.end()) {
        *free |= kSlotInUse;
        // Slot index 4 becomes node 5; 0 remains the sign that no slot was free.
        node = static_cast<std::uint8_t>(free - slots.begin() + 1);
        table.Write(node);
        // From here on the slot goes back at the end, whatever happens.
        ConfigRecord->node_id = node;
        // ShutdownOrmbrin acts on this flag and releases the slot named by node_id, so the two are
        // set together.
        AutoSlotTaken = true;
        ReleaseSlotOnSignal(node);
    }
    // Closed ahead of the check below, so the table is let go even when the search found nothing.
    table.Close();
    if (node == 0) {
        FatalError("All available node numbers currently in use, please try again later");
    }
    return node;
}

// Opens the table afresh and clears only the in-use bit, so 0x03 becomes 0x01 and the node can be
// taken again. A node beyond the bytes read changes no slot.
void ReleaseAutoNodeSlot(std::uint8_t node) {
    AutoNodeTable table;
    std::span<std::uint8_t> slots = table.Slots();
    if (node >= 1 && node <= slots.size()) {
        slots[node - 1] &= static_cast<std::uint8_t>(~kSlotInUse);
    }
    table.Write(node);
    table.Close();
}

void FillProtocolNames() {
    std::copy(kBuiltInProtocols.begin(), kBuiltInProtocols.end(), ProtocolNames.begin());
    const config::ExternalProtocolTable& external = ConfigRecord->protocols;
    for (std::size_t k = 1; k <= config::kProtocolCount; ++k) {
        // The eleven built-in names fill entries 0 to 10, so external protocol 1 lands at 11. A
        // blank letter marks an unused entry, which is shown as "Ext1" and so on.
        ProtocolNames[kBuiltInProtocols.size() - 1 + k] =
            external.letter[k - 1] != ' ' ? external.name[k - 1].str() : "Ext" + std::to_string(k);
    }
}

// QXNODEID; else, with autonode, the node work directory's number or a free automatic node;
// else the configuration's node ID. Not range-checked here.
std::int32_t SettleNodeNumber(bool always_auto_slot, std::string_view kept,
                              bool in_node_directory) {
    const std::string id = rt::GetEnv("QXNODEID");
    // A value that is not a number is passed over, and the choice goes on as if the variable were
    // not set.
    if (IsNumber(id)) return StrToInt(id);
    if ((ConfigRecord->option_flags >> config::kOptAutonode & 1) == 0) {
        return ConfigRecord->node_id;
    }
    if (always_auto_slot || !in_node_directory) return TakeAutoNodeSlot();
    // The number comes from the start directory, as the current one has changed by now: a path
    // ending in QXWORK\NODE12 gives node 12. Deeper directories fail, since NODE5\X yields "5\X",
    // which StrToInt turns into 0.
    const std::size_t digits = kept.find(kNodeDirectoryMark) + kNodeDirectoryMark.size();
    const std::int32_t node = StrToInt(kept.substr(digits, 3));
    if (node == 0) {
        FatalError(
            "Varnok must be started from node directory (shell on door) with autonode enabled");
    }
    return node;
}

// Reads a .MDM file over the configuration's modem block; a file that does not open leaves
// the block as it is.
void ReadModemFile(const std::string& name) {
    dos::RecordFile file(1);
    file.Assign(name);
    ResetWithMode(file, kSharedRead);
    if (IoErr()) return;
    file.Read(&ConfigRecord->modem, sizeof(config::MdmRecord));
    if (IoErr()) {
        FatalError("Incomplete or corrupted " + name + " file - please check QXMDM= setting");
    }
    file.Close();
}

// QXBASEID's hex digits (a leading "$" removed), within a word.
bool ParseBaseAddress(std::string_view text, std::uint16_t& address) {
    std::int32_t value = 0;
    // HexToLong lets surplus high digits drop out without failing, so the length is checked here.
    // Leading zeros do not count: 0003F8 has three significant digits and passes, 12345 has five
    // and is refused.
    const std::size_t significant = text.find_first_not_of(" 0");
    if (!HexToLong(text, value)) return false;
    if (significant != std::string_view::npos && text.size() - significant > 4) return false;
    address = static_cast<std::uint16_t>(value);
    return true;
}

void ApplyModemOverrides() {
    config::MdmRecord& modem = ConfigRecord->modem;
    // The file replaces the whole modem block, so it is read before the single settings, which
    // then override its values.
    if (std::string name = rt::GetEnv("QXMDM"); !name.empty()) {
        if (name.find('.') == std::string::npos) name += ".MDM";
        ReadModemFile(name);
    }
    // An unusable port number is ignored and the configured port stays, whereas a bad base address
    // or IRQ below ends the program.
    if (const std::string port = rt::GetEnv("QXPORTID");
        IsNumber(port) && FitsByte(StrToInt(port))) {
        modem.port = static_cast<std::uint8_t>(StrToInt(port));
    }
    if (std::string base = rt::GetEnv("QXBASEID"); !base.empty()) {
        if (base.front() == '$') base.erase(0, 1);
        if (!ParseBaseAddress(base, modem.base_address)) {
            FatalError("Invalid QXBASEID setting: " + base);
        }
    }
    if (const std::string irq = rt::GetEnv("QXIRQID"); !irq.empty()) {
        if (!IsNumber(irq) || !FitsByte(StrToInt(irq))) {
            FatalError("Invalid QXIRQID setting: " + irq);
        }
        modem.irq = static_cast<std::uint8_t>(StrToInt(irq));
    }
}

// SECLEVEL.IX gives the profile names, at most 1,000 of them.
void LoadProfileNames() {
    dos::RecordFile index(sizeof(config::SecLevelIndex));
    OpenOrFail(index, "SECLEVEL.IX", kSharedRead, "opening SECLEVEL.IX");
    const std::int32_t count = index.FileSize();
    if (count <= 0) FatalError("No security profiles defined");
    ProfileCount = static_cast<std::uint16_t>(std::min<std::int32_t>(count, kMostProfileNames));
    ProfileNames.clear();
    for (std::uint16_t p = 0; p < ProfileCount; ++p) {
        config::SecLevelIndex entry;
        ReadRecordOrFail(index, p, &entry, "reading SECLEVEL.IX");
        ProfileNames.push_back(entry.name.str());
    }
    // This entry sits one past the counted ones: with 3 profiles the names take 0 to 2 and index
    // 3, equal to ProfileCount, reads as unknown.
    ProfileNames.emplace_back("<unknown>");
    index.Close();
}

// NODEINFO.DAT, CONFDESC.DAT, FILEAREA.DAT, the profile names and SECLEVEL.DAT.
void OpenConfigurationFiles(std::int32_t node) {
    OpenOrFail(NodeInfoFile, ConfigRecord->node_info_path.str() + "NODEINFO.DAT",
               kSharedReadWrite, "opening NODEINFO.DAT");
    const std::int32_t records = NodeInfoFile.FileSize();
    // Record 0 is not a node, so 11 records mean 10 nodes. The lower clamp keeps an empty file at
    // 0 instead of letting -1 wrap to 65535.
    NodeCount = static_cast<std::uint16_t>(std::clamp<std::int32_t>(records - 1, 0, 0xFFFF));
    // With 300 records NodeCount is 299, but the highest node accepted is 255. With no nodes the
    // limit is 0 and every number is refused.
    const std::int32_t highest = std::min<std::int32_t>(NodeCount, kHighestNodeId);
    if (node < 1 || node > highest) {
        FatalError("Node number must be between 1 and " + std::to_string(highest) +
                   " for this version of Ormbrin!");
    }
    if (!OpenConfDesc(false)) FatalError("Error opening CONFDESC.DAT");
    OpenOrFail(FileAreaFile, "FILEAREA.DAT", kSharedReadWrite, "opening FILEAREA.DAT");
    LoadProfileNames();
    OpenOrFail(SecLevelFile, "SECLEVEL.DAT", kSharedReadWrite, "opening SECLEVEL.DAT");
}

void SetNodeNames() {
    const std::uint8_t node = ConfigRecord->node_id;
    // Node 7 logs to ACTIVITY.007.
    const std::string activity = "ACTIVITY." + IntToStrZero(node, 3);
    // The full path ties the log to the directory current at this moment, so later directory
    // changes do not move it. If it cannot be resolved, the bare name is kept.
    if (dos::FullPath(activity, ActivityLogName) != 0) ActivityLogName = activity;
    WorkDirectory = HomeDirectory + std::string(kNodeDirectoryMark) + std::to_string(node) + "\\";
    DebugLogName = WorkDirectory + "VRDEBUG.LOG";
}

void ForgetProfileNames() {
    ProfileNames.clear();
    ProfileCount = 0;
}

void CloseIfOpen(dos::RecordFile& file) {
    if (file.IsOpen()) file.Close();
}

}  // namespace

void InitConfigUnit() {
    ConfigRecord.reset();
    ForgetProfileNames();
    CurrentUserLoaded = false;
    rt::AddExitHandler([] {
        // Without this test, a program that had already shut down would run into the fatal error
        // at the top of ShutdownOrmbrin.
        if (ConfigRecord) ShutdownOrmbrin();
    });
}

void InitOrmbrin(bool read_modem, bool always_auto_slot) {
    if (ConfigRecord) FatalError("Unexpected call to InitOrmbrin - please report to ZEP");
    // Reserved before the allocation; ShutdownOrmbrin releases the same size.
    if (!rt::HeapReserve(kConfigSize)) FatalError("Insufficient memory to continue");
    ConfigRecord = std::make_unique<config::ConfigRecord>();

    // Saved before any directory change, because both the node number and the return at the end
    // depend on it.
    const std::string kept = CurrentDirectory();
    const bool in_node_directory = kept.find(kNodeDirectoryMark) != std::string::npos;
    // A node work directory lies two levels below home, as in QXWORK\NODE5. QXHOME is applied
    // after this step, so it has the last word.
    if (in_node_directory) ChangeOrFail("..\\..", kNoHomeDirectory);
    if (const std::string home = rt::GetEnv("QXHOME"); !home.empty()) {
        ChangeOrFail(home, std::string(kNoHomeDirectory) + ": " + home);
    }
    // Taken once the directory changes are done. The files opened by bare name further down also
    // rely on home being current.
    HomeDirectory = AddBackslash(CurrentDirectory());
    ReadMakeOrmb();
    FillProtocolNames();

    AutoSlotTaken = false;
    const std::int32_t node = SettleNodeNumber(always_auto_slot, kept, in_node_directory);
    // The byte may have lost high bits, so the wide value goes on to the range check: 261 would be
    // stored as 5, but OpenConfigurationFiles still sees 261 and refuses it.
    ConfigRecord->node_id = static_cast<std::uint8_t>(node);
    if (node == 0) FatalError("Cannot start with a node ID of zero");
    if (read_modem) ApplyModemOverrides();

    OpenConfigurationFiles(node);
    ReadNodeInfo(0, NodeRecord0);
    ReadNodeInfo(ConfigRecord->node_id, OwnNodeRecord);

    // The shared files are open by now, so home need not stay current. SetNodeNames comes after
    // this because it resolves the activity log against the directory reached here.
    ChangeDirectory(kept);
    if (in_node_directory) ChangeOrFail("..\\..", kNoHomeDirectory);
    SetNodeNames();
}

void InitOrmbrinEngine(std::int32_t page_buffer_size) {
    if (!ConfigRecord) FatalError("Unexpected call to InitOrmbrinEngine - please report to ZEP");
    if (!InitDatabaseEngine(ConfigRecord->network_type, ConfigRecord->node_id,
                            ConfigRecord->safety_mode == 1, page_buffer_size, kSectionSize)) {
        FatalError("Insufficient memory to initialize database routines");
    }
}

void CloseDatabases() {
    // File blocks are closed while the engine still runs, and the engine stops last. ConfigRecord
    // is left alone, which is what lets InitOrmbrinEngine be called again.
    isam::BTCloseAllFileBlocks();
    Database::ForgetClosedFileBlocks();
    FreeSectionBuffer();
    isam::ExitIsam();
}

void ShutdownOrmbrin() {
    if (!ConfigRecord) FatalError("Unexpected call to ShutdownOrmbrin - please report to ZEP");
    // Cleared first, so that a failure here does not send the exit handler round again.
    if (AutoSlotTaken) {
        AutoSlotTaken = false;
        ReleaseAutoNodeSlot(ConfigRecord->node_id);
        // Cancelled only after the table has been rewritten, so a signal during the release still
        // finds its action registered. The exchange leaves -1 behind for the next start.
        rt::CancelOnSignal(std::exchange(g_slot_signal_ticket, -1));
    }
    IoErr();  // a pending error would keep the files from closing
    for (dos::RecordFile* file : {&ConfDescFile, &NodeInfoFile, &FileAreaFile, &SecLevelFile}) {
        CloseIfOpen(*file);
    }
    ForgetProfileNames();
    // Dropped after the slot release, which needs node_id; from here on the data counts as not
    // started.
    ConfigRecord.reset();
    rt::HeapRelease(kConfigSize);
}

}  // namespace ormb::doorlib
