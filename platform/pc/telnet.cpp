/*
 * Separates a telnet byte stream into keys and protocol, one byte at a time. FromClient keeps its
 * place in state_, so a command may be split across calls anywhere. Completed option commands go
 * to Negotiate, which tracks both directions in ours_ and theirs_ and appends any answer. ToClient
 * needs no state, since outgoing data only has its 255 bytes doubled.
 */
#include "platform/pc/telnet.h"

namespace ormb::pc {
namespace {

constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr std::uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3;
constexpr std::uint8_t kCr = 13, kLf = 10, kNul = 0;

}  // namespace

std::vector<std::uint8_t> TelnetFilter::Greeting() {
    // Marked as asked so that Negotiate takes the client's agreement as the answer to these offers
    // and sends nothing back.
    for (std::uint8_t option : {kBinary, kEcho, kSuppressGoAhead}) ours_[option] = Option::kAsked;
    for (std::uint8_t option : {kBinary, kSuppressGoAhead}) theirs_[option] = Option::kAsked;
    return {kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead,
            kIac, kWill, kBinary, kIac, kDo, kBinary};
}

void TelnetFilter::Negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& reply) {
    // WILL and WONT speak of the client's own options, DO and DONT of this side's, so the verb
    // picks both the table and the pair of answers.
    const bool theirs = verb == kWill || verb == kWont;
    const bool on = verb == kWill || verb == kDo;
    const bool wanted = option == kBinary || option == kSuppressGoAhead || (!theirs && option == kEcho);
    Option& state = theirs ? theirs_[option] : ours_[option];
    const std::uint8_t agree = theirs ? kDo : kWill, refuse = theirs ? kDont : kWont;
    // An answer only where the state changes, so that two sides never answer each other forever.
    if (on) {
        if (state == Option::kYes) return;
        if (!wanted) {
            // The state stays as it was, so a repeated request for an unwanted option is refused
            // again.
            reply.insert(reply.end(), {kIac, refuse, option});
            return;
        }
        if (state == Option::kNo) reply.insert(reply.end(), {kIac, agree, option});
        state = Option::kYes;
    } else {
        // A refusal of an offer still in kAsked needs no answer; only an option that was on is
        // confirmed off.
        if (state == Option::kYes) reply.insert(reply.end(), {kIac, refuse, option});
        state = Option::kNo;
    }
}

void TelnetFilter::FromClient(std::uint8_t byte, std::vector<std::uint8_t>& keys, std::vector<std::uint8_t>& reply) {
    switch (state_) {
        case State::kAfterCr:
            // Any byte other than LF or NUL is ordinary data after a lone CR and falls through,
            // where an IAC still starts a command.
            state_ = State::kData;
            if (byte == kLf || byte == kNul) return;  // the rest of a line end
            [[fallthrough]];
        case State::kData:
            if (byte == kIac) {
                state_ = State::kCommand;
                return;
            }
            keys.push_back(byte);
            // A client asked for binary that has not yet answered may be one that took it on
            // before (a connection handed over by a BBS) and will not answer again.
            if (byte == kCr && theirs_[kBinary] == Option::kNo) state_ = State::kAfterCr;
            return;
        case State::kCommand:
            if (byte == kIac) {
                keys.push_back(kIac);
                state_ = State::kData;
            } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
                // Kept in a member because the option byte may come in a later call.
                verb_ = byte;
                state_ = State::kOption;
            } else {
                state_ = byte == kSb ? State::kSub : State::kData;  // other commands mean nothing here
            }
            return;
        case State::kOption:
            Negotiate(verb_, byte, reply);
            state_ = State::kData;
            return;
        case State::kSub:
            if (byte == kIac) state_ = State::kSubCommand;
            return;
        case State::kSubCommand:
            // Only IAC SE ends a subnegotiation. A doubled IAC inside returns to kSub, so a data
            // byte 255 followed by 240 does not end it early.
            state_ = byte == kSe ? State::kData : State::kSub;
            return;
    }
}

void TelnetFilter::ToClient(std::uint8_t byte, std::vector<std::uint8_t>& wire) {
    wire.push_back(byte);
    if (byte == kIac) wire.push_back(kIac);
}

}  // namespace ormb::pc
