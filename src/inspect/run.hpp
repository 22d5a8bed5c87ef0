// The levelkit-inspect program, given its arguments as UTF-8.
#pragma once

namespace levelkit::inspect {

// The exit status: 0 when every level is sound, 1 when a level has a problem or a picture or the
// output could not be written, 2 for a usage error.
int runInspect(int argc, const char* const* argv);

}  // namespace levelkit::inspect
