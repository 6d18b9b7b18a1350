// The door's standard output text: where everything shown to the caller is written. It is the
// local screen until the main procedure assigns the caller output device to it.
#pragma once

#include <string_view>

namespace ormb::door {

class TextSink {
public:
    virtual ~TextSink() = default;
    // One write call's text, whole.
    virtual void Write(std::string_view text) = 0;
};

// nullptr puts the local screen back.
void SetStandardOutput(TextSink* sink);
TextSink* StandardOutput();

void WriteOut(std::string_view text);
// The text and CR LF.
void WriteLnOut(std::string_view text = {});

}  // namespace ormb::door
