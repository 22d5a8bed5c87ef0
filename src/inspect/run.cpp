#include "run.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include <levelkit/platform/safe_save.hpp>
#include <levelkit/version.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#endif

#include "dump.hpp"
#include "formatting.hpp"
#include "html_report.hpp"
#include "inspection.hpp"
#include "json_output.hpp"
#include "options.hpp"
#include "ordered_runner.hpp"
#include "picture.hpp"
#include "progress.hpp"
#include "support/files.hpp"
#include "text_output.hpp"
#include "threads.hpp"

namespace levelkit::inspect {
namespace {

constexpr const char* kProgram = "levelkit-inspect";

int usageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s (see '%s --help')\n", kProgram, message.c_str(), kProgram);
    return 2;
}

// The last component of a path as given: what the picture of the level is named after.
std::string fileNameOf(const std::string& path) {
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest file name most file systems take, in bytes.
constexpr std::size_t kNameMax = 255;

// 32-bit FNV-1a, which the README names so that a shortened picture name can be predicted.
std::uint32_t nameHash(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return hash;
}

// NAME.png; a name too long for that keeps as many of its first bytes as fit beside "~", its hash
// in 8 hex digits and ".png" (cut back to a whole UTF-8 character), so that two long names that
// differ only at their ends still get pictures of their own.
std::string pictureNameFor(const std::string& levelName) {
    constexpr std::string_view kSuffix = ".png";
    if (levelName.size() + kSuffix.size() <= kNameMax) {
        return levelName + std::string(kSuffix);
    }
    std::size_t kept = kNameMax - kSuffix.size() - 9;
    while (kept > 0 && (static_cast<unsigned char>(levelName[kept]) & 0xC0) == 0x80) {
        --kept;
    }
    char hash[16];
    std::snprintf(hash, sizeof hash, "~%08x", static_cast<unsigned>(nameHash(levelName)));
    return levelName.substr(0, kept) + hash + std::string(kSuffix);
}

std::string picturePathFor(const std::string& folder, const std::string& levelPath) {
    const bool separated = folder.ends_with('/');
    return folder + (separated ? "" : "/") + pictureNameFor(fileNameOf(levelPath));
}

// A picture is written only over a regular file or in a new one: anything else at its name (a
// FIFO that would block the run, a device) is refused before it is opened. The message of a
// refusal, or nothing.
std::optional<std::string> refusedPictureTarget(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        return path + ": cannot write (not a regular file)";
    }
    return std::nullopt;
}

// The files of the levels given, by identity, so that no output is written over one of them under
// any name (a link, another spelling of the path).
class LevelFiles {
public:
    explicit LevelFiles(const std::vector<std::string>& levels) {
        for (const std::string& level : levels) {
#ifdef _WIN32
            paths_.push_back(level);
#else
            struct stat status {};
            if (level != "-" && ::stat(level.c_str(), &status) == 0) {
                identities_.emplace(status.st_dev, status.st_ino);
            }
#endif
        }
    }

    bool contains(const std::string& path) const {
#ifdef _WIN32
        return std::ranges::any_of(paths_, [&](const std::string& level) {
            std::error_code error;
            return level != "-" && std::filesystem::equivalent(path, level, error);
        });
#else
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 &&
               identities_.contains({status.st_dev, status.st_ino});
#endif
    }

private:
#ifdef _WIN32
    std::vector<std::string> paths_;
#else
    std::set<std::pair<dev_t, ino_t>> identities_;
#endif
};

// Why an output of this program may not go to `path`, or nothing: an output never replaces one of
// the levels, nor an existing file that is not one of the outputs of its kind (`what`, told by its
// first bytes), nor anything but a regular file.
std::optional<std::string> refusedOutput(const std::string& path, const LevelFiles& levels,
                                         const char* what, std::size_t headSize,
                                         bool (*ours)(std::span<const std::uint8_t>)) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        return std::nullopt;
    }
    std::string name = "'";
    name += escapeControls(path);
    name += "'";
    if (!std::filesystem::is_regular_file(status)) {
        return name + " is not a regular file: no " + what + " is written there";
    }
    if (levels.contains(path)) {
        return name + " is one of the levels: no " + what + " is written over a level";
    }
    std::vector<std::uint8_t> head(headSize);
    const FilePtr file = openFile(path, "rb");
    const std::size_t read = file ? std::fread(head.data(), 1, head.size(), file.get()) : 0;
    if (!ours(std::span(head).first(read))) {
        return name + " exists and is not a " + what + " that levelkit-inspect wrote";
    }
    return std::nullopt;
}

// The first output that may not be written, checked before any level is read.
std::optional<std::string> refusedOutputs(const Options& options) {
    const LevelFiles levels(options.levels);
    if (!options.htmlReport.empty()) {
        if (std::optional<std::string> refused = refusedOutput(
                options.htmlReport, levels, "report", htmlReportHeadSize(), &isHtmlReport)) {
            return refused;
        }
    }
    if (!options.pictureDir.empty()) {
        for (const std::string& level : options.levels) {
            if (std::optional<std::string> refused =
                    refusedOutput(picturePathFor(options.pictureDir, level), levels, "picture",
                                  kPictureHeadSize, &isPicture)) {
                return refused;
            }
        }
    }
    return std::nullopt;
}

// Writes the whole of `text` and flushes it, so that standard output only ever ends in a complete
// line.
bool writeOutput(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

// The text form of each level, one after the other: a dump is long, and it goes out as it is made.
int runDump(const std::vector<std::string>& levels) {
#ifdef _WIN32
    // The same bytes as on every other platform: no "\r" before each "\n".
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    bool anyProblem = false;
    for (const std::string& level : levels) {
        const DumpOutcome outcome = dumpLevel(level, stdout);
        if (outcome.outputFailed || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "%s: cannot write standard output: %s\n", kProgram,
                         std::error_code(errno, std::generic_category()).message().c_str());
            return 1;
        }
        anyProblem = anyProblem || !outcome.sound;
    }
    return anyProblem ? 1 : 0;
}

// The run itself; throws std::bad_alloc only where no level has been written yet or the workers
// are done.
int inspectAll(const Options& options) {
    if (options.dump) {
        return runDump(options.levels);
    }
    const bool pictures = !options.pictureDir.empty();
    if (pictures) {
        if (!canDrawPictures()) {
            std::fprintf(stderr, "%s: this build cannot draw pictures (--picture)\n", kProgram);
            return 2;
        }
        std::error_code error;
        if (!std::filesystem::is_directory(options.pictureDir, error)) {
            return usageError("'" + options.pictureDir + "' is not a folder");
        }
    }
    // The report is written once every level is inspected: its folder is checked first, so that a
    // long run does not end in a report that has nowhere to go.
    const bool html = !options.htmlReport.empty();
    if (html) {
        const std::string folder = std::filesystem::path(options.htmlReport).parent_path().string();
        std::error_code error;
        if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
            return usageError("'" + folder + "' is not a folder");
        }
    }
    if (std::optional<std::string> refused = refusedOutputs(options)) {
        return usageError(*refused);
    }

    // A level's output is made by the worker that inspected it, on the assumption that its picture
    // will be written; only a failed picture write makes the delivering thread format it again.
    // While it waits for its turn a level holds its report, its output and its encoded picture.
    struct Inspected {
        LevelReport report;
        std::optional<std::string> picturePath;
        std::string text;
        HtmlEntry htmlEntry;
    };
    const auto render = [&](const Inspected& level, std::size_t index) {
        if (options.json) {
            return jsonLine(level.report, level.picturePath);
        }
        // A blank line between blocks.
        std::string text = index > 0 ? "\n" : "";
        text += textBlock(level.report, level.picturePath);
        return text;
    };

    // On a terminal the page is the report: the text of thousands of levels would only scroll by,
    // so the run ends in a line that counts them instead. Redirected, the text comes as ever.
    const bool summaryOnly = html && !options.json && isTerminal(stdout);

    const std::vector<std::string>& levels = options.levels;
    std::vector<std::unique_ptr<Inspected>> results(levels.size());
    std::vector<HtmlEntry> htmlEntries;
    Progress progress(levels.size());
    bool anyProblem = false;
    std::size_t damagedLevels = 0;
    bool outputFailed = false;

    OrderedWork run;
    run.count = levels.size();
    run.jobs = options.jobs != 0 ? options.jobs : processorCount();
    run.work = [&](std::size_t index) {
        // A level that memory cannot be found for is left empty: its delivery says so.
        try {
            auto level = std::make_unique<Inspected>();
            level->report = inspectLevel(levels[index], {.picture = pictures, .eventStream = html});
            if (html) {
                level->htmlEntry = htmlLevelEntry(level->report);
                level->report.eventStream.reset();
            }
            if (level->report.picture) {
                level->picturePath = picturePathFor(options.pictureDir, levels[index]);
            }
            level->text = render(*level, index);
            results[index] = std::move(level);
        } catch (const std::bad_alloc&) {
            results[index].reset();
        }
    };
    const auto deliver = [&](std::size_t index) {
        std::unique_ptr<Inspected> level = std::move(results[index]);
        if (!level) {
            level = std::make_unique<Inspected>();
            level->report.path = levels[index];
            level->report.problems.emplace_back(kNoMemoryProblem);
            level->text = render(*level, index);
        }
        anyProblem = anyProblem || !level->report.problems.empty();
        damagedLevels += level->report.problems.empty() ? 0 : 1;
        if (html) {
            htmlEntries.push_back(std::move(level->htmlEntry));
        }
        if (level->picturePath) {
            const std::array<std::span<const std::uint8_t>, 1> pieces{*level->report.picture};
            std::optional<std::string> failure = refusedPictureTarget(*level->picturePath);
            if (!failure) {
                const Status written = replaceFile(*level->picturePath, pieces);
                if (!written) {
                    failure = written.error().message();
                }
            }
            if (failure) {
                progress.printError(std::string(kProgram) + ": " + escapeControls(*failure));
                anyProblem = true;
                level->picturePath.reset();
                level->text = render(*level, index);
            }
        }
        if (summaryOnly) {
            return;
        }
        progress.beforeOutput();
        if (!outputFailed && !writeOutput(level->text)) {
            outputFailed = true;
            progress.printError(std::string(kProgram) + ": cannot write standard output: " +
                                std::error_code(errno, std::generic_category()).message());
        }
    };
    run.deliver = [&](std::size_t index) {
        try {
            deliver(index);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    };
    run.tick = [&](std::size_t done) {
        try {
            progress.update(done);
        } catch (const std::bad_alloc&) {
            // The progress line is only a courtesy.
        }
    };
    if (!runInOrder(run, std::max<std::size_t>(64, 4 * std::size_t{run.jobs}))) {
        throw std::bad_alloc();
    }
    progress.clear();
    if (html) {
        const Status written = writeHtmlReport(options.htmlReport, htmlEntries);
        if (!written) {
            std::fprintf(stderr, "%s: %s\n", kProgram, written.error().message().c_str());
            anyProblem = true;
        }
        if (summaryOnly) {
            const std::size_t count = levels.size();
            const std::string line =
                std::to_string(count) + (count == 1 ? " level, " : " levels, ") +
                std::to_string(count - damagedLevels) + " sound, " + std::to_string(damagedLevels) +
                " damaged; " +
                (written ? "report written to " + escapeControls(options.htmlReport)
                         : std::string("the report could not be written")) +
                "\n";
            outputFailed = !writeOutput(line);
        }
    }
    return anyProblem || outputFailed ? 1 : 0;
}

}  // namespace

int runInspect(int argc, const char* const* argv) {
    // Whatever runs out of memory outside a level's own inspection ends the run here, with the
    // lines written so far whole.
    try {
        const CommandLine command = parseCommandLine(argc, argv);
        switch (command.action) {
            case Action::Help:
                return writeOutput(helpText()) ? 0 : 1;
            case Action::Version:
                return writeOutput(std::string(kProgram) + " " + LEVELKIT_VERSION_STRING + "\n")
                           ? 0
                           : 1;
            case Action::UsageError:
                return usageError(command.error);
            case Action::Inspect:
                break;
        }
        return inspectAll(command.options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: there is not enough memory to go on\n", kProgram);
        return 2;
    }
}

}  // namespace levelkit::inspect
