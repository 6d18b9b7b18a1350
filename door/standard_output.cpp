/*
 * Passes text to one current sink, which starts as the local screen and is never null, so the
 * writers use it unchecked.
 */
#include "door/standard_output.h"

#include <string>

#include "platform/video/video.h"

namespace ormb::door {
namespace {

class LocalScreen : public TextSink {
public:
    void Write(std::string_view text) override { video::TtyWrite(text); }
};

LocalScreen g_local_screen;
TextSink* g_output = &g_local_screen;

}  // namespace

void SetStandardOutput(TextSink* sink) { g_output = sink ? sink : &g_local_screen; }

TextSink* StandardOutput() { return g_output; }

void WriteOut(std::string_view text) { g_output->Write(text); }

void WriteLnOut(std::string_view text) {
    // Joined first, so that the sink gets text and line end in one Write.
    std::string line(text);
    line += "\r\n";
    g_output->Write(line);
}

}  // namespace ormb::door
