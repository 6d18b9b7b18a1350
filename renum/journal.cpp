/*
 * Stores a renumber's journal as a packed header followed by 8-byte entries, and reads it back
 * only after checking it. One file holds either the messages or the users, never both, and the
 * phase byte in the header says which. Writing builds the whole image in memory and hands it over
 * in one call; reading takes the whole file before looking at a field. The search for a waiting
 * TEMP goes through the same checked reading, so a damaged journal never counts as waiting.
 */
#include "renum/journal.h"

#include <cstring>

#include "config/records/record_file.h"
#include "platform/dos/dos.h"

namespace ormb::renum {
namespace {

constexpr char kMagic[6] = {'R', 'E', 'N', 'U', 'M', '\x1A'};
constexpr std::uint8_t kMessagesPhase = 1;
constexpr std::uint8_t kUsersPhase = 2;
constexpr std::uint32_t kMostEntries = 1u << 24;

#pragma pack(push, 1)
struct Header {
    char magic[6];
    std::uint8_t phase;
    std::uint8_t replace_base;
    std::uint16_t conference;
    std::uint32_t entries;
};
struct MessageEntry {
    std::uint16_t number;
    std::uint16_t reply_to;
    std::int32_t reference;
};
struct UserEntry {
    std::int32_t reference;
    std::uint16_t last_read;
    std::uint16_t reserved;
};
#pragma pack(pop)
// These sizes are the file's layout: the reader checks the length and steps through the entries
// with a fixed 8, so both entry types must keep that size.
static_assert(sizeof(Header) == 14 && sizeof(MessageEntry) == 8 && sizeof(UserEntry) == 8);

template <typename T>
void Append(std::string& bytes, const T& value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::uint16_t ReadWhole(const std::string& name, std::string& bytes) {
    dos::Handle handle = dos::kNoHandle;
    if (auto e = dos::Open(name, dos::mode::kRead, handle)) return e;
    std::uint32_t size = 0;
    std::uint16_t e = dos::Seek(handle, 0, dos::SeekOrigin::kEnd, size);
    std::uint32_t done = 0;
    if (e == dos::kOk) e = dos::Seek(handle, 0, dos::SeekOrigin::kStart, done);
    bytes.assign(size, '\0');
    if (e == dos::kOk) e = dos::Read(handle, bytes.data(), size, done);
    dos::Close(handle);
    // A read that ends early without a DOS error still has to fail, or the zero filling would pass
    // for data.
    if (e == dos::kOk && done != size) e = dos::kReadFault;
    return e;
}

}  // namespace

std::string JournalName(std::string_view base) { return std::string(base) + ".RNJ"; }

// Only the list of the current phase is stored. Setting replace_base without users_phase writes a
// journal that ReadJournal refuses as damaged.
std::uint16_t WriteJournal(std::string_view base, const Journal& journal) {
    const std::size_t entries = journal.users_phase ? journal.users.size() : journal.messages.size();
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.phase = journal.users_phase ? kUsersPhase : kMessagesPhase;
    header.replace_base = journal.replace_base ? 1 : 0;
    header.conference = journal.conference;
    header.entries = static_cast<std::uint32_t>(entries);
    std::string bytes;
    Append(bytes, header);
    if (journal.users_phase) {
        for (const JournalUser& u : journal.users) Append(bytes, UserEntry{u.reference, u.last_read, 0});
    } else {
        for (const JournalMessage& m : journal.messages) {
            Append(bytes, MessageEntry{m.number, m.reply_to, m.reference});
        }
    }
    return config::ReplaceWithRecord(JournalName(base), bytes.data(),
                                     static_cast<std::uint32_t>(bytes.size()), config::Sync::kNone)
        .error;
}

// The caller may use `journal` only on kFound: a refusal for numbers out of order comes after some
// entries have been added.
JournalState ReadJournal(std::string_view base, std::uint16_t conference, Journal& journal) {
    const std::string name = JournalName(base);
    std::uint16_t attributes = 0;
    // Asked first, so that having no journal is told apart from having one that cannot be read.
    if (dos::GetAttributes(name, attributes) != dos::kOk) return JournalState::kNone;
    std::string bytes;
    Header header{};
    if (ReadWhole(name, bytes) != dos::kOk || bytes.size() < sizeof header) return JournalState::kDamaged;
    std::memcpy(&header, bytes.data(), sizeof header);
    const bool users = header.phase == kUsersPhase;
    // The length must match exactly: 3 entries need 14 + 24 = 38 bytes, and a cut or lengthened
    // file is refused. The 8ull keeps the product in 64 bits.
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 ||
        (header.phase != kMessagesPhase && !users) || header.replace_base > 1 ||
        (header.replace_base == 1 && !users) || header.conference != conference ||
        header.entries > kMostEntries || bytes.size() != sizeof header + 8ull * header.entries) {
        return JournalState::kDamaged;
    }
    journal = Journal{conference, {}, {}, users, header.replace_base == 1};
    const char* at = bytes.data() + sizeof header;
    for (std::uint32_t i = 0; i < header.entries; ++i, at += 8) {
        if (users) {
            UserEntry u;
            std::memcpy(&u, at, sizeof u);
            journal.users.push_back({u.reference, u.last_read});
        } else {
            MessageEntry m;
            std::memcpy(&m, at, sizeof m);
            // The map is built from the old numbers, which index 1 gave in ascending order.
            if (!journal.messages.empty() && m.number <= journal.messages.back().number) {
                return JournalState::kDamaged;
            }
            journal.messages.push_back({m.number, m.reply_to, m.reference});
        }
    }
    return JournalState::kFound;
}

void DeleteJournal(std::string_view base) { dos::Delete(JournalName(base)); }

// Answers the first match in the order the directory search gives, which need not be the lowest
// conference.
std::optional<std::uint16_t> WaitingForTemporary(std::string_view directory) {
    const std::string bases = std::string(directory) + "MSG";
    dos::SearchRec entry;
    for (auto e = dos::FindFirst(bases + "???.RNJ", 0, entry); e == dos::kOk;
         e = dos::FindNext(entry)) {
        // The three characters after "MSG". DOS lets "?" match nothing, so MSG12.RNJ can turn up
        // too; it gives "12." and is passed over, which also keeps std::stoi from meeting a
        // non-digit.
        const std::string digits = entry.name.substr(3, 3);
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto conference = static_cast<std::uint16_t>(std::stoi(digits));
        Journal journal;
        // The number from the file name must agree with the one in the header, so a journal copied
        // to another conference's name is not taken.
        if (ReadJournal(bases + digits, conference, journal) == JournalState::kFound &&
            journal.replace_base) {
            return conference;
        }
    }
    return std::nullopt;
}

}  // namespace ormb::renum
