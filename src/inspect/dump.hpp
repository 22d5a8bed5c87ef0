// levelkit-inspect --dump: the library's text form of each level (level_text.hpp), which git can
// diff, and a damaged or unreadable level's problems at its end.
#pragma once

#include <cstdio>
#include <string>

#include <levelkit/text/level_text.hpp>

namespace levelkit::inspect {

// What dumping one level came to.
struct DumpOutcome {
    bool sound = false;         // no problem found
    bool outputFailed = false;  // `out` refused a write
};

// Writes the text of the level at `path` to `out`, in the form `version`. The text depends on the
// file's bytes alone, not on its path or the platform, so that it is the same wherever the level
// is read; a damaged level gives everything that can still be read, followed by its problems.
DumpOutcome dumpLevel(const std::string& path, std::FILE* out,
                      unsigned version = kFirstTextVersion);

}  // namespace levelkit::inspect
