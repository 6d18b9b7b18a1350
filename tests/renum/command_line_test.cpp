/*
 * Runs ParseCommandLine over tables of argument lists and checks the outcome, the chosen
 * conferences, the quick switch and the argument named as invalid. Members and Span turn
 * conference sets and ranges into plain vectors, so that both sides compare as lists.
 */
#include "renum/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ormb::renum {
namespace {

using Outcome = CommandLine::Outcome;

// Rising order comes from the scan itself, so the order of the arguments does not matter to a
// comparison.
std::vector<unsigned> Members(const ConferenceSet& set) {
    std::vector<unsigned> members;
    for (unsigned c = 0; c < kConferences; ++c) {
        if (set.Test(c)) members.push_back(c);
    }
    return members;
}

std::vector<unsigned> Span(unsigned first, unsigned last) {
    std::vector<unsigned> all;
    for (unsigned c = first; c <= last; ++c) all.push_back(c);
    return all;
}

TEST(CommandLine, ConferencesAndSwitches) {
    struct Case {
        std::vector<std::string> args;
        Outcome outcome;
        std::vector<unsigned> conferences;
        bool quick;
    };
    // Choosing no conference means usage, even with -Q, which is still recorded. Parsing ends at a
    // help switch: "5" before it stays in the set, "bad" after it is never judged.
    const std::vector<Case> cases = {
        {{"7"}, Outcome::kRun, {7}, false},
        {{"0"}, Outcome::kRun, {0}, false},
        {{"999"}, Outcome::kRun, {999}, false},
        {{"3-5", "9"}, Outcome::kRun, {3, 4, 5, 9}, false},
        {{"4-4"}, Outcome::kRun, {4}, false},
        {{"-q", "12"}, Outcome::kRun, {12}, true},
        {{"/Q", "990-999"}, Outcome::kRun, Span(990, 999), true},
        {{"-a"}, Outcome::kRun, Span(0, 999), false},
        {{"/A", "/q"}, Outcome::kRun, Span(0, 999), true},
        {{"007"}, Outcome::kRun, {7}, false},
        {{"00005"}, Outcome::kRun, {5}, false},
        {{"0003-000000004"}, Outcome::kRun, {3, 4}, false},
        {{}, Outcome::kUsage, {}, false},
        {{"-Q"}, Outcome::kUsage, {}, true},
        {{"5", "-?"}, Outcome::kUsage, {5}, false},
        {{"/?", "bad"}, Outcome::kUsage, {}, false},
    };
    for (const Case& c : cases) {
        const std::string shown = ::testing::PrintToString(c.args);
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.outcome, c.outcome) << shown;
        EXPECT_EQ(Members(line.conferences), c.conferences) << shown;
        EXPECT_EQ(line.quick, c.quick) << shown;
    }
}

TEST(CommandLine, InvalidArgumentsAreNamedUpperCased) {
    struct Case {
        std::vector<std::string> args;
        std::string invalid;
    };
    // The first argument that decides the outcome wins, so "x" before "-?" is invalid, not a call
    // for help. Leading zeros do not count, but the value must stay at or below 999: "00005" is 5,
    // while "01000" is 1000 and refused.
    const std::vector<Case> cases = {
        {{"5-3"}, "5-3"},   {{"1000"}, "1000"},   {{"/X"}, "/X"},     {{"-x"}, "-X"},
        {{"12", "abc"}, "ABC"}, {{"1-1000"}, "1-1000"}, {{"-5"}, "-5"}, {{"5-"}, "5-"},
        {{"01000"}, "01000"}, {{"99999999999"}, "99999999999"},
        {{"-10"}, "-10"},   {{"3-4-5"}, "3-4-5"}, {{"+4"}, "+4"},     {{"/QQ"}, "/QQ"},
        {{""}, ""},         {{"1x"}, "1X"},       {{"x", "-?"}, "X"},
    };
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.outcome, Outcome::kInvalidOption) << c.invalid;
        EXPECT_EQ(line.invalid, c.invalid);
    }
}

}  // namespace
}  // namespace ormb::renum
