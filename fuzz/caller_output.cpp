// What the caller controls reaching the door's output: the fields of the caller's user record
// (first part) shown through the at-sign codes, and text (second part) expanded and written
// through the caller output device, whose local echo runs the local ANSI interpreter.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "config/records/config_record.h"
#include "door/caller_output.h"
#include "door/local_ansi.h"
#include "doorlib/door_data.h"
#include "fuzz/harness.h"
#include "platform/runtime/exit_chain.h"

namespace {

using namespace ormb;

class DiscardedLine : public door::CallerLine {
public:
    void SendChar(char) override {}
    void SendString(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::NewRun();
    const auto parts = fuzz::Parts(data, size, 2);
    doorlib::ConfigRecord = std::make_unique<config::ConfigRecord>(config::DefaultConfigRecord('C'));
    doorlib::CurrentUser.fill(0);
    std::memcpy(doorlib::CurrentUser.data(), parts[0].data(), std::min(parts[0].size(), doorlib::CurrentUser.size()));
    DiscardedLine line;
    rt::RunProgram({"VARNOK"}, [&] {
        door::InitAnsiUnit();
        door::InitCallerOutputUnit();
        door::SetCallerLine(&line);
        for (std::size_t code = 1; code <= door::kAtCodeCount; ++code) door::AtCodeValue(code, code & 1);
        const std::string_view text = parts[1];
        door::ExpandAtCodes(text, false, false);
        door::ExpandAtCodes(text, false, true);
        door::CallerOutputDevice device;
        device.Write(door::ExpandAtCodes(text, true, false));
        device.Write(text);
        for (char ch : text) {
            if (!door::AnsiFeed(ch)) door::AnsiFinal(ch);
        }
    });
    door::SetCallerLine(nullptr);
    doorlib::ConfigRecord.reset();
    return 0;
}
