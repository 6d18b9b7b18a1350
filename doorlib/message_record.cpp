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
    const Key number = WordToKey(message.number);
    const bool unreceived_mail = (message.flags & (kPersonal | kReceived)) == kPersonal;
    switch (key) {
        case 1:
            return number;
        case 2:
            return NameKey(message.from.view()) + number;
        case 3:
            return NameKey(message.to.view()) + number;
        case 4:
            // The whole subject: a 26th character still adds its top bits to byte 19.
            return PackNameKey(19, message.subject.view()) + number;
        case 5:
            return unreceived_mail ? NameKey(message.to.view()) + number : Key();
        default:
            return (message.flags & kListed) != 0 ? number : Key();
    }
}

}  // namespace ormb::doorlib
