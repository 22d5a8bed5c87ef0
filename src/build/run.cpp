/*
 * Reads the build tool's command line in one pass, then checks how the options combine and starts
 * either the merge driver or buildLevel. Merge mode needs exactly four operands and accepts no
 * option but --level. Otherwise it needs one text and exactly one of --check or --output. Usage
 * errors exit with 2, and so does running out of memory while building.
 */
#include "run.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <levelkit/level/level_file.hpp>
#include <levelkit/platform/level_lock.hpp>
#include <levelkit/text/level_text.hpp>
#include <levelkit/version.hpp>

#include "build.hpp"
#include "merge.hpp"
#include "support/format.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace levelkit::build {
namespace {

constexpr const char* kUsage =
    "Usage: levelkit-build [--resize] [--level N] -o LEVEL TEXT\n"
    "   or: levelkit-build --check [--resize] TEXT\n"
    "   or: levelkit-build --merge ANCESTOR CURRENT OTHER PATHNAME\n"
    "Build the level that a text made by 'levelkit-inspect --dump' describes.\n"
    "TEXT '-' reads standard input.\n"
    "\n"
    "  -o, --output LEVEL  write the level there (a level file or a new file)\n"
    "  --check             read and build the text, write nothing\n"
    "  --resize            allow a text that changes the event map's size\n"
    "  --level N           compress at level N, 0 to 9 (default 9)\n"
    "  --merge O A B P     git's merge driver: merge the levels' texts, build over A\n"
    "  --help              show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Exit status: 0 built (or merged), 1 a fault in the text (or a merge conflict),\n"
    "2 a usage error or a file that cannot be read or written.\n";

struct Options {
    std::optional<std::string> output;
    std::optional<std::string> text;
    bool check = false;
    bool resize = false;
    // Used by both building and merging; only --level changes it.
    int level = kDefaultCompressionLevel;
    // Used only as a flag: each --merge adds an empty entry, and any entry means merge mode, the
    // files coming from the operands.
    std::vector<std::string> merge;
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s (see '%s --help')\n", kProgram, escapeControls(message).c_str(),
                 kProgram);
    return 2;
}

}  // namespace

int runBuild(int argc, const char* const* argv) {
    Options options;
    bool optionsEnded = false;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // "--name=value" takes the text after '='; otherwise it consumes the next argument,
        // advancing i so the loop skips it. For "--level=5" and "--level 5" alike it gives "5";
        // with no next argument it gives nothing.
        const auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (argument.starts_with(std::string(name) + "=")) {
                return std::string(argument.substr(name.size() + 1));
            }
            if (i + 1 < argc) {
                return std::string(argv[++i]);
            }
            return std::nullopt;
        };
        // After "--", a lone "-" (standard input) or any word without a leading dash is an
        // operand.
        if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
            operands.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            std::fputs(kUsage, stdout);
            // A failed flush, such as to a closed pipe, turns help into exit status 2.
            return std::fflush(stdout) == 0 ? 0 : 2;
        } else if (argument == "--version") {
            std::printf("%s %s\n", kProgram, LEVELKIT_VERSION_STRING);
            return std::fflush(stdout) == 0 ? 0 : 2;
        } else if (argument == "--check") {
            options.check = true;
        } else if (argument == "--resize") {
            options.resize = true;
        } else if (argument == "--merge") {
            options.merge.emplace_back();
        } else if (argument == "-o" || argument == "--output" ||
                   argument.starts_with("--output=")) {
            std::optional<std::string> output = value(argument == "-o" ? "-o" : "--output");
            if (!output || output->empty()) {
                return usageError("'--output' needs a level to write");
            }
            options.output = std::move(output);
        } else if (argument == "--level" || argument.starts_with("--level=")) {
            const std::optional<std::string> level = value("--level");
            // Exactly one digit: "10" and "" are refused.
            if (!level || level->size() != 1 || (*level)[0] < '0' || (*level)[0] > '9') {
                return usageError("'--level' takes a compression level from 0 to 9");
            }
            options.level = (*level)[0] - '0';
        } else {
            return usageError("unknown option '" + std::string(argument) + "'");
        }
    }
    if (!options.merge.empty()) {
        if (operands.size() != 4 || options.output || options.check) {
            return usageError(
                "'--merge' takes the ancestor, the current side, the other side and "
                "the level's path, and no other option but '--level'");
        }
        return mergeLevels({operands[0], operands[1], operands[2], operands[3]}, options.level);
    }
    if (operands.size() != 1) {
        return usageError(operands.empty() ? "no text to build" : "one text at a time");
    }
    // Equal values mean both or neither were given, and either way is a usage error.
    if (options.check == options.output.has_value()) {
        return usageError(options.check ? "'--check' writes nothing: it takes no '--output'"
                                        : "no level to write: give '--output LEVEL' or '--check'");
    }
#ifdef _WIN32
    // Binary mode, so that Windows does not translate line endings in text read from standard
    // input.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    // Allocation failures escaping the build end the program with status 2 and a message rather
    // than an uncaught exception.
    try {
        return buildLevel(
            {.text = operands[0],
             .output = options.output.value_or(""),
             .read = {.compressionLevel = options.level, .allowResize = options.resize}});
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: there is not enough memory to go on\n", kProgram);
        return 2;
    }
}

}  // namespace levelkit::build
