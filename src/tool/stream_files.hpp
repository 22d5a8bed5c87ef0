// Split and fuse as the levelkit command prints them: the library does the work
// (<levelkit/level/stream_files.hpp>), this words what came of it.
#pragma once

#include <string>

namespace levelkit {

// splitLevelFile, printed. True when the level was read and all four streams were decoded and
// written.
bool splitLevel(const std::string& levelPath);

// fuseLevelFile, printed. True when the level was read, every raw stream file found was
// compressed, and the level was written.
bool fuseLevel(const std::string& levelPath);

}  // namespace levelkit
