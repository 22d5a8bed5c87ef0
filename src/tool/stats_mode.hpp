// The statistics mode: `levelkit LEVEL` writes "<level>.stats.txt" beside the level.
#pragma once

#include <string>

namespace levelkit {

std::string statsFileName(const std::string& levelPath);

// Writes the report of the level at `levelPath` beside it and prints its name.
void runStatistics(const std::string& levelPath);

}  // namespace levelkit
