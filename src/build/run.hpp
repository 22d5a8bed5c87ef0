// levelkit-build: a level from its text form, and git's merge driver for levels.
#pragma once

namespace levelkit::build {

// The whole program: arguments in, exit status out (0 built or merged, 1 the text has a fault or
// the merge a conflict, 2 a usage error or a file that cannot be read or written).
int runBuild(int argc, const char* const* argv);

}  // namespace levelkit::build
