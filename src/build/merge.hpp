// The merge driver: git hands it the ancestor and both sides of a level; it merges their texts
// line by line with `git merge-file` and builds the result over the current side.
#pragma once

#include <string>

namespace levelkit::build {

struct MergeFiles {
    std::string ancestor;  // %O
    std::string current;   // %A, which receives the result
    std::string other;     // %B
    std::string pathname;  // %P, the level's name in the work tree; the conflict's text goes
                           // beside it
};

// 0 merged, 1 a conflict (the current side is left as it was, the conflicted text is written to
// PATHNAME.txt), 2 trouble (said on standard error).
int mergeLevels(const MergeFiles& files, int compressionLevel);

}  // namespace levelkit::build
