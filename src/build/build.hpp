// Building one level from its text, and the pieces the merge driver shares with it.
#pragma once

#include <optional>
#include <string>

#include <levelkit/level/loaded_level.hpp>
#include <levelkit/text/level_text.hpp>

namespace levelkit::build {

inline constexpr const char* kProgram = "levelkit-build";

struct BuildRequest {
    std::string text;    // a path, or "-" for standard input
    std::string output;  // empty: check only
    TextReadOptions read;
};

// Reads, builds and (unless checking) saves under the output's lock; says what went wrong on
// standard error. The exit status of the program.
int buildLevel(const BuildRequest& request);

// The whole of a file, or of standard input for "-"; nothing (and a message said) when it cannot
// be read.
std::optional<std::string> readText(const std::string& path);

// Saves a built level at `path` through the safe writer, holding the level's lock when the file
// exists. Refuses a file that is there and is not a level: the program makes levels only over
// levels. False, and a message said, on failure.
bool saveBuiltLevel(LoadedLevel& level, const std::string& path);

}  // namespace levelkit::build
