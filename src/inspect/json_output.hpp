// A level's report as one line of JSON (JSON Lines), for scripts.
#pragma once

#include <optional>
#include <string>

#include "inspection.hpp"

namespace levelkit::inspect {

// One JSON object and its "\n". Bytes of the path (or of any text) that are not valid UTF-8 become
// U+FFFD, so that the line is always valid JSON. `picturePath` is where the picture was written.
std::string jsonLine(const LevelReport& report, const std::optional<std::string>& picturePath);

}  // namespace levelkit::inspect
