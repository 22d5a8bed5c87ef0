// The command line: levelkit-inspect [--json] [--picture DIR] [--html REPORT] [--jobs N] LEVEL...
// or levelkit-inspect --dump LEVEL...
#pragma once

#include <string>
#include <vector>

namespace levelkit::inspect {

struct Options {
    bool dump = false;  // the text form of each level instead of the report
    bool json = false;
    std::string pictureDir;  // empty: no pictures
    std::string htmlReport;  // empty: no HTML report
    unsigned jobs = 0;       // 0: one per processor
    std::vector<std::string> levels;
};

enum class Action { Inspect, Help, Version, UsageError };

struct CommandLine {
    Action action = Action::Inspect;
    Options options;
    std::string error;  // for UsageError: the message, without the program name
};

inline constexpr unsigned kMaxJobs = 1024;

// GNU conventions: options and levels in any order, "--" ends the options, a long option may be
// shortened to any prefix that names it alone, and its value follows as "--opt=VALUE" or as the
// next argument. "-" is a level path. The first of --help and --version wins over everything else
// that is well formed.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The text of --help.
std::string helpText();

}  // namespace levelkit::inspect
