// What every fuzz target shares: a scratch directory mapped as drive C (one per process, emptied
// before each input), a headless screen, an empty keyboard and a virtual clock, and a way to cut
// one input into the several files a loader reads together. A target defines only
// LLVMFuzzerTestOneInput; the harness defines LLVMFuzzerInitialize. Targets run a program's
// routines through rt::RunProgram, so that Halt, run-time errors, fatal-error boxes and a
// keyboard that runs dry end the routine, not the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ormb::fuzz {

// Separates the files of one input: "first file<marker>second file...".
constexpr std::string_view kPartMarker = "\n=ORMB=PART=\n";

// Empties drive C and resets the DOS layer (current directory C:\, no open handle), the screen,
// the keyboard and the clock, so that no input sees what an earlier one left. The process's own
// working directory stays where libFuzzer started, outside the drive (but see InDriveC).
void NewRun();

// The input as text, and cut at the markers into exactly `count` parts (missing ones empty,
// the last one taking the rest).
std::string_view Text(const std::uint8_t* data, std::size_t size);
std::vector<std::string_view> Parts(const std::uint8_t* data, std::size_t size, std::size_t count);

// Writes a file of drive C; `dos_path` is relative to its root ("QX30\\MAKEORMB.DAT"), the
// directories on the way are made.
void WriteFile(std::string_view dos_path, std::string_view bytes);
// Runs a routine with the process's working directory at the root of drive C, for a program
// that refuses to start outside every drive; the directory is the old one again afterwards, so
// libFuzzer's relative paths hold between inputs. A finding inside the routine is written where
// an absolute -artifact_prefix says (scripts/fuzz gives one).
void InDriveC(const std::function<void()>& routine);

// A program's command line: its name, then the words of `text` (blank-separated).
std::vector<std::string> CommandLine(std::string_view program, std::string_view text);

void MakeDirectory(std::string_view dos_path);
// The size of a file of drive C, 0 when it is missing.
std::uintmax_t FileSize(std::string_view dos_path);
// Writes part n as file names[n]; an empty part leaves its file missing.
void WriteFiles(std::span<const char* const> names, const std::vector<std::string_view>& parts);

}  // namespace ormb::fuzz
