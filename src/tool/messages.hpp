// The levelkit command's output: every message goes to standard output.
#pragma once

#include <string>
#include <vector>

#include <levelkit/base/error.hpp>

namespace levelkit {

// The line printed when a swap list cannot be had.
inline constexpr const char* kSwapListFailure = "Failed to load swaplist. Quitting!";

// Each line followed by a line break.
void printLines(const std::vector<std::string>& lines);

// The lines of `error`, each followed by a line break.
void printError(const Error& error);

// "Level PATH loaded.", without its line end.
std::string loadedLine(const std::string& path);

// loadedLine, printed after every successful read of a level file before anything else
// the mode prints about the level.
void printLoaded(const std::string& path);

}  // namespace levelkit
