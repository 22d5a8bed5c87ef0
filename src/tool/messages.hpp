// The levelkit command's output: every message goes to standard output.
#pragma once

#include <string>

#include <levelkit/base/error.hpp>

namespace levelkit {

// The lines of `error`, each followed by a line break.
void printError(const Error& error);

// "Level PATH loaded.", printed after every successful read of a level file before anything else
// the mode prints about the level.
void printLoaded(const std::string& path);

}  // namespace levelkit
