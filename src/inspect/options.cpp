/*
 * Turns the program's arguments into a CommandLine. Each argument is a level, the "--" marker, or
 * a long option looked up in a fixed table that records whether it takes a value. findOption
 * resolves exact names and unique prefixes, and parseJobs checks the --jobs number.
 * parseCommandLine returns the result of usageError at the first bad argument, and runs the checks
 * that span several options only after the loop.
 */
#include "options.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace levelkit::inspect {
namespace {

struct OptionSpec {
    std::string_view name;
    bool takesValue;
};

// The names findOption matches against. A prefix shared by two names is refused whatever their
// order, so adding an option can make a short form that used to work ambiguous.
constexpr std::array<OptionSpec, 7> kOptions{{
    {"dump", false},
    {"json", false},
    {"picture", true},
    {"html", true},
    {"jobs", true},
    {"help", false},
    {"version", false},
}};

// The option that `name` names exactly or as the prefix of exactly one option.
const OptionSpec* findOption(std::string_view name, bool& ambiguous) {
    const OptionSpec* found = nullptr;
    ambiguous = false;
    for (const OptionSpec& option : kOptions) {
        if (option.name == name) {
            return &option;
        }
        // A prefix that several options share sets ambiguous. For example "h" matches both html
        // and help, and an empty name such as the one in "--=x" matches all seven. An exact match
        // still returns at once, even after earlier prefix matches.
        if (option.name.starts_with(name)) {
            ambiguous = found != nullptr;
            found = &option;
        }
    }
    return ambiguous ? nullptr : found;
}

std::optional<unsigned> parseJobs(std::string_view text) {
    // At most four digits keeps the sum below 10000 before the range check, so it cannot overflow.
    if (text.empty() || text.size() > 4) {
        return std::nullopt;
    }
    unsigned jobs = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // For example "16" gives 1 and then 1 * 10 + 6 = 16.
        jobs = jobs * 10 + static_cast<unsigned>(c - '0');
    }
    // Zero and anything above kMaxJobs are refused; "2000" has four digits but is still out of
    // range.
    if (jobs == 0 || jobs > kMaxJobs) {
        return std::nullopt;
    }
    return jobs;
}

CommandLine usageError(std::string message) {
    CommandLine line;
    line.action = Action::UsageError;
    line.error = std::move(message);
    return line;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    std::optional<Action> info;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // A lone "-" is standard input and so counts as a level. After "--", even "--json" is
        // taken as a level path.
        if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
            line.options.levels.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Single-dash forms such as "-j" are never options here; every one of them is an error.
        if (!argument.starts_with("--")) {
            return usageError("unknown option '" + std::string(argument) + "'");
        }
        const std::size_t equals = argument.find('=');
        // The name runs from after "--" to just before the first "=". So "--jobs=4" gives "jobs",
        // "--pic=out" gives "pic", and the value keeps any later "=".
        const std::string_view name = argument.substr(
            2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
        bool ambiguous = false;
        const OptionSpec* option = findOption(name, ambiguous);
        if (option == nullptr) {
            return usageError((ambiguous ? "ambiguous option '--" : "unknown option '--") +
                              std::string(name) + "'");
        }
        std::string_view value;
        if (option->takesValue) {
            if (equals != std::string_view::npos) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < argc) {
                // The next argument is consumed as the value whatever it looks like, so "--picture
                // --json" makes "--json" the folder.
                value = argv[++i];
            } else {
                return usageError("option '--" + std::string(option->name) + "' needs a value");
            }
        } else if (equals != std::string_view::npos) {
            return usageError("option '--" + std::string(option->name) + "' takes no value");
        }

        if (option->name == "dump") {
            line.options.dump = true;
        } else if (option->name == "json") {
            line.options.json = true;
        } else if (option->name == "picture") {
            // An empty value, from "--picture=" or an empty next argument, would mean no pictures
            // in Options, so it is refused rather than quietly ignored.
            if (value.empty()) {
                return usageError("option '--picture' needs a folder");
            }
            line.options.pictureDir = value;
        } else if (option->name == "html") {
            if (value.empty()) {
                return usageError("option '--html' needs a file name");
            }
            line.options.htmlReport = value;
        } else if (option->name == "jobs") {
            const std::optional<unsigned> jobs = parseJobs(value);
            if (!jobs) {
                return usageError("'--jobs' takes a whole number from 1 to " +
                                  std::to_string(kMaxJobs) + ", not '" + std::string(value) + "'");
            }
            line.options.jobs = *jobs;
        } else if (!info) {
            info = option->name == "help" ? Action::Help : Action::Version;
        }
    }
    // A help or version request skips the checks below, so "--help" with no level is not an error.
    // A malformed option anywhere still is, since the loop returns on it first.
    if (info) {
        line.action = *info;
    } else if (line.options.levels.empty()) {
        return usageError("no level given");
    } else if (line.options.dump && (line.options.json || !line.options.pictureDir.empty() ||
                                     !line.options.htmlReport.empty())) {
        return usageError("'--dump' writes the text form of levels and nothing else");
    }
    return line;
}

std::string helpText() {
    return "Usage: levelkit-inspect [--json] [--picture DIR] [--html REPORT] [--jobs N] LEVEL...\n"
           "   or: levelkit-inspect --dump LEVEL...\n"
           "Check and describe level files, never changing them.\n"
           "\n"
           "For each LEVEL, in order: whether it is sound and every problem found, its version\n"
           "and layout, declared size and checksum (stored and computed), each stream's sizes,\n"
           "the event map's size, the event types with their counts, the identifiers used, the\n"
           "tile dictionary's entries and the animations in use.\n"
           "\n"
           "  --dump           write the text form of each level instead, every field on a\n"
           "                   line of its own (for diffs: see the manual page)\n"
           "  --json           one JSON object per level and line (JSON Lines)\n"
           "  --picture DIR    write DIR/NAME.png, a picture of each level's event map\n"
           "  --html REPORT    write REPORT, one HTML page with a table of the levels and\n"
           "                   their event maps (on a terminal, a closing summary line\n"
           "                   takes the place of the text report)\n"
           "  --jobs N         inspect N levels at once (default: one per processor)\n"
           "  --help           print this help and exit\n"
           "  --version        print the version and exit\n"
           "\n"
           "Exit status: 0 when every level is sound, 1 when any has a problem, 2 for a usage\n"
           "error.\n";
}

}  // namespace levelkit::inspect
