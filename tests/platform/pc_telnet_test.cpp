/*
 * Checks the server's side of a telnet connection, which separates the client's keystrokes from
 * option negotiation. Greeting makes the offers, FromClient takes one byte at a time and appends
 * to a key list and a reply list, and ToClient escapes output. The filter remembers what was
 * offered and agreed, so each case starts with a new one, and the same client message can be an
 * answer after Greeting but a fresh request without it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/telnet.h"

namespace ormb::pc {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr std::uint8_t NOP = 241, AYT = 246, BINARY = 0, ECHO = 1, SGA = 3, TIMING_MARK = 6, TTYPE = 24;
constexpr std::uint8_t NAWS = 31;

TEST(TelnetFilter, GreetingOffersEchoGoAheadSuppressionAndBinary) {
    TelnetFilter filter;
    EXPECT_EQ(filter.Greeting(),
              (Bytes{IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, BINARY, IAC, DO, BINARY}));
}

TEST(TelnetFilter, ClientBytesBecomeKeysAndAnswers) {
    // DO ECHO shows what `greeted` changes: after the greeting it accepts an offer and gets no
    // reply, without it the filter answers WILL ECHO. A reply goes out only when a request is
    // refused or changes an option, which keeps the two ends from acknowledging each other
    // forever.
    struct Case {
        const char* what;
        bool greeted;  // the filter sent its offers first
        Bytes in, keys, reply;
    };
    // Binary mode decides what line ends become. From the filter's offer until the client refuses
    // or leaves binary, CR LF and CR NUL pass unchanged; otherwise each pair gives a single CR.
    const Case cases[] = {
        {"plain keys", true, {'a', 'b', 'c'}, {'a', 'b', 'c'}, {}},
        {"CR LF is Enter", false, {'a', '\r', '\n', 'b'}, {'a', '\r', 'b'}, {}},
        {"CR NUL is Enter", false, {'\r', 0, 'b'}, {'\r', 'b'}, {}},
        {"a CR alone stays", false, {'\r', 'x'}, {'\r', 'x'}, {}},
        {"two Enters", false, {'\r', '\r', '\n', '\r', 0}, {'\r', '\r', '\r'}, {}},
        {"an LF alone stays", false, {'\n', 'x'}, {'\n', 'x'}, {}},
        {"IAC IAC is the byte FFh", true, {'a', IAC, IAC, 'b'}, {'a', 0xFF, 'b'}, {}},
        {"a CR before IAC IAC", false, {'\r', IAC, IAC}, {'\r', 0xFF}, {}},
        {"binary refused, line ends are Enter", true, {IAC, WONT, BINARY, 'a', '\r', '\n', '\r', 0},
         {'a', '\r', '\r'}, {}},
        {"binary asked for and not yet answered, line ends pass", true, {'\r', '\n', '\r', 0},
         {'\r', '\n', '\r', 0}, {}},
        {"commands without meaning go", true, {'a', IAC, NOP, IAC, AYT, 'b'}, {'a', 'b'}, {}},
        {"a subnegotiation goes whole", true, {IAC, SB, TTYPE, 0, 'v', 't', IAC, IAC, 'x', IAC, SE, 'c'}, {'c'}, {}},
        {"agreement to our offers needs no answer", true,
         {IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, SGA, IAC, DO, BINARY}, {}, {}},
        {"an option asked for unasked is agreed", false, {IAC, DO, ECHO, IAC, WILL, SGA},
         {}, {IAC, WILL, ECHO, IAC, DO, SGA}},
        {"an agreed option asked again is not answered", false, {IAC, DO, SGA, IAC, DO, SGA}, {}, {IAC, WILL, SGA}},
        {"other options are refused", true, {IAC, DO, TIMING_MARK, IAC, WILL, NAWS, IAC, WILL, ECHO},
         {}, {IAC, WONT, TIMING_MARK, IAC, DONT, NAWS, IAC, DONT, ECHO}},
        {"an option switched off is confirmed once", true, {IAC, DO, ECHO, IAC, DONT, ECHO, IAC, DONT, ECHO},
         {}, {IAC, WONT, ECHO}},
        {"a refused offer is not answered", true, {IAC, DONT, ECHO, IAC, WONT, BINARY}, {}, {}},
        {"negotiation between keys", false, {'a', IAC, DO, TIMING_MARK, '\r', '\n'}, {'a', '\r'},
         {IAC, WONT, TIMING_MARK}},
        {"in binary, line ends pass as they are", true, {IAC, WILL, BINARY, '\r', '\n', '\r', 0},
         {'\r', '\n', '\r', 0}, {}},
        {"binary switched off, line ends are Enter again", true,
         {IAC, WILL, BINARY, IAC, WONT, BINARY, '\r', '\n'}, {'\r'}, {IAC, DONT, BINARY}},
    };
    for (const Case& c : cases) {
        TelnetFilter filter;
        if (c.greeted) filter.Greeting();
        Bytes keys, reply;
        // Feeding single bytes makes the filter keep its place inside a command, as it must when a
        // sequence is split between two network reads.
        for (std::uint8_t byte : c.in) filter.FromClient(byte, keys, reply);
        EXPECT_EQ(keys, c.keys) << c.what;
        EXPECT_EQ(reply, c.reply) << c.what;
    }
}

TEST(TelnetFilter, OnlyTheByteFFhIsDoubledOnTheWayOut) {
    Bytes wire;
    // A data byte FFh sent once would be read as the start of a command. SE has a meaning only
    // after IAC, so it goes out single.
    for (std::uint8_t byte : {std::uint8_t{'a'}, IAC, std::uint8_t{'\r'}, std::uint8_t{0}, SE})
        TelnetFilter::ToClient(byte, wire);
    EXPECT_EQ(wire, (Bytes{'a', IAC, IAC, '\r', 0, SE}));
}

}  // namespace
}  // namespace ormb::pc
