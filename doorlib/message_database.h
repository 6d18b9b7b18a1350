// Message bases as door databases: MSGnnn of conference nnn in the conference's message
// directory, opened or created with its status section, and the adding of messages with the
// recipient's mail-waiting mark, the purge of the oldest messages beyond the conference's limit
// and the board's message counters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "config/records/conf_desc_record.h"
#include "doorlib/database.h"
#include "doorlib/message_record.h"

namespace ormb::doorlib {

// The message AddMessage added last, and the position of PurgeOldMessages.
extern std::int32_t LastMessageRef;

// Options of AddMessage.
namespace add_message {
constexpr std::uint16_t kCountInNodeInfo = 1;  // the board's counters in NODEINFO record 0
constexpr std::uint16_t kPurgeFirst = 2;
}  // namespace add_message

class MessageDatabase : public Database {
public:
    MessageDatabase() : Database(RecordKind::kVariable) {}

    // Opens the base of the conference, creating it when it is missing. A base that will not
    // open ends the program when `required`, else gives nullptr.
    static std::unique_ptr<MessageDatabase> Init(std::uint16_t conference, bool required);
    using Database::Init;

    Key BuildKey(std::uint16_t key, RecordBytes record) override;

    // Adds the status section as record 1 of a new base.
    void AddStatusRecord();
    // The counters in memory from record 1, and back.
    void LoadStatus();
    void SaveStatus();

    // Rewrites the message found by its number.
    void PutMessage(std::int32_t reference, RecordBytes message);
    // Erases the message's attached file and removes the message found by its number.
    void DeleteMessage(std::int32_t reference, RecordBytes message);

    const config::ConfDescRecord& Conference() const { return conference_; }

    // The status section in memory.
    std::uint16_t lowest_number = 0;
    std::uint16_t highest_number = 0;
    std::uint16_t message_count = 0;

private:
    config::ConfDescRecord conference_{};
};

// Numbers the message after the highest one and adds it; marks mail waiting for its recipient
// (and sends a network notice) first.
void AddMessage(MessageDatabase& base, MessageRecord& message, std::uint16_t options);
// Removes the oldest messages not kept, so that the base holds no more than the conference's
// maximum once `extra` more are added.
void PurgeOldMessages(MessageDatabase& base, std::uint16_t extra);

// The first and last message numbers of index 1; 0 for an empty base.
std::uint16_t LowestMessageNumber(MessageDatabase& base);
std::uint16_t HighestMessageNumber(MessageDatabase& base);

// Creates an empty file with a new unique name in the directory (".\" when empty) and answers
// its full name.
std::string NewAttachmentFile(std::string_view directory);

}  // namespace ormb::doorlib
