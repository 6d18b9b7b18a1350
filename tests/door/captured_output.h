// Keeps what the door writes to its standard output text while it lives.
#pragma once

#include <string>
#include <string_view>

#include "door/standard_output.h"

namespace ormb::door {

class CapturedOutput : public TextSink {
public:
    CapturedOutput() { SetStandardOutput(this); }
    ~CapturedOutput() override { Stop(); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    void Write(std::string_view text) override { text_ += text; }
    void Stop() {
        if (StandardOutput() == this) SetStandardOutput(nullptr);
    }
    const std::string& Text() const { return text_; }
    void Clear() { text_.clear(); }

private:
    std::string text_;
};

}  // namespace ormb::door
