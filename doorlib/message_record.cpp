#include "doorlib/message_record.h"

#include "doorlib/key_forms.h"
#include "doorlib/record_view.h"

namespace ormb::doorlib {

std::uint16_t MessageLength(const MessageRecord& message) {
    return static_cast<std::uint16_t>(message.text_length + kMessageHeaderLength);
}

MessageStatusRecord NewMessageStatus() {
    MessageStatusRecord status{};
    status.used = 12;
    return status;
}

isam::IsamKeyDescr MessageIndexKeys() {
    return IndexKeys({{2, 0}, {21, 0}, {21, 0}, {21, 0}, {21, 0}, {2, 0}});
}

Key MessageKey(std::uint16_t key, const MessageRecord& message) {
    using namespace message_flag;
    // Built in the one key it answers, the name part first: copies of a key just written byte
    // by byte cost more than the packing.
    Key bytes;
    switch (key) {
        case 1:
            break;
        case 2:
            AddNameKey(bytes, message.from.view());
            break;
        case 3:
            AddNameKey(bytes, message.to.view());
            break;
        case 4:
            // The whole subject: a 26th character still adds its top bits to byte 19.
            AddPackedName(bytes, 19, message.subject.view());
            break;
        case 5:
            if ((message.flags & (kPersonal | kReceived)) != kPersonal) return bytes;
            AddNameKey(bytes, message.to.view());
            break;
        default:
            if ((message.flags & kListed) == 0) return bytes;
            break;
    }
    AddWordKey(bytes, message.number);
    return bytes;
}

}  // namespace ormb::doorlib
