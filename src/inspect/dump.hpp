// The text form of a level: every field on a line of its own, in file order, so that a line-based
// diff of two dumps says what changed in the level and where. The format ("levelkit-dump 1") is
// described in the README and the manual page; a change to it changes the number.
#pragma once

#include <cstdio>
#include <span>
#include <string>

namespace levelkit::inspect {

// The dump's first line.
inline constexpr const char* kDumpFormat = "levelkit-dump 1";

// What dumping one level came to.
struct DumpOutcome {
    bool sound = false;         // no problem found
    bool outputFailed = false;  // `out` refused a write
};

// Writes the dump of the level at `path` to `out`. The text depends on the file's bytes alone, not
// on its path or the platform, so that it is the same wherever the level is read; a damaged level
// gives everything that can still be read, followed by its problems.
DumpOutcome dumpLevel(const std::string& path, std::FILE* out);

}  // namespace levelkit::inspect
