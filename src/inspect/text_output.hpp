// A level's report as a readable block of lines, for people.
#pragma once

#include <optional>
#include <string>

#include "inspection.hpp"

namespace levelkit::inspect {

// The block, every line ended by "\n": the path and its verdict, the problems, then what the level
// holds; "unknown" where the level's damage hides a value. `picturePath` is where the picture was
// written.
std::string textBlock(const LevelReport& report, const std::optional<std::string>& picturePath);

}  // namespace levelkit::inspect
