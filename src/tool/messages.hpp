// The levelkit command's output: every message goes to standard output. The library reports
// failures as facts; the command's historic wording of them lives here and nowhere else.
#pragma once

#include <string>
#include <vector>

#include <levelkit/base/error.hpp>

namespace levelkit {

// The line printed when a swap list cannot be had.
inline constexpr const char* kSwapListFailure = "Failed to load swaplist. Quitting!";

// The lines the failing step itself prints for `error`, each without its line end.
std::vector<std::string> failureLines(const Error& error);

// failureLines, then the line that a load of the level adds after a stream that does not decode.
std::vector<std::string> loadFailureLines(const Error& error);

// failureLines, then the line that a save of the level adds after a stream that cannot be encoded.
std::vector<std::string> saveFailureLines(const Error& error);

// "An error occurred while uncompressing stream N!" and its compressing twin, which a mode adds
// after the step's own line.
std::string uncompressingLine(int stream);
std::string compressingLine(int stream);

// Each line followed by a line break.
void printLines(const std::vector<std::string>& lines);

// "Level PATH loaded.", without its line end.
std::string loadedLine(const std::string& path);

// loadedLine, printed after every successful read of a level file before anything else
// the mode prints about the level.
void printLoaded(const std::string& path);

}  // namespace levelkit
