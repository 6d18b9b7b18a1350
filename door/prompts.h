// The door's prompts: the texts of VRTEXT.DAT, loaded once, served with their codes expanded.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace ormb::door {

constexpr int kPromptCount = 218;

// Entry n - 1 holds prompt n; prompts the file does not have are empty.
extern std::array<std::string, kPromptCount> PromptTable;

// Reads VRTEXT.DAT of the current directory; a file that will not open ends the program.
void LoadPromptTable();
// Prompt n with its codes expanded for the caller output (colour codes kept).
void GetPrompt(std::string& text, int n);
// The same after every code SUB of the prompt is replaced by `sub`.
void GetPromptSub(std::string& text, int n, std::string_view sub);
// Writes prompt n to the standard output text.
void WritePrompt(int n);

}  // namespace ormb::door
