#include "merge.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <levelkit/level/check.hpp>
#include <levelkit/level/level_file.hpp>
#include <levelkit/text/level_text.hpp>

#include "build.hpp"
#include "support/text_file.hpp"

#ifdef _WIN32
#include <process.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace levelkit::build {
namespace {

// The text of the level at `path`, version 1 (a line for every 32 bytes, so that two edits of one
// block merge unless they touch the same line), without the header fields that every save changes.
std::optional<std::string> textOf(const std::string& path, const std::string& pathname) {
    constexpr unsigned kEveryStream = streamBit(0) | streamBit(1) | streamBit(2) | streamBit(3);
    Result<LevelCheck> check =
        checkLevelFile(path, {.keepDecoded = kEveryStream, .keepCompressed = kEveryStream});
    if (!check) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, pathname.c_str(),
                     check.error().message().c_str());
        return std::nullopt;
    }
    if (!check->sound()) {
        std::fprintf(stderr, "%s: %s: one side of the merge has a problem: %s\n", kProgram,
                     pathname.c_str(), problemMessage(*check, check->problems.front()).c_str());
        return std::nullopt;
    }
    std::string text;
    writeLevelText(*check,
                   [&](std::string_view piece) {
                       text += piece;
                       return true;
                   },
                   {.stableHeader = true});
    return text;
}

// A folder of this process's own for the three texts, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder() {
#ifdef _WIN32
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        for (unsigned attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::filesystem::path candidate =
                base /
                ("levelkit-merge-" + std::to_string(_getpid()) + "-" + std::to_string(attempt));
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = candidate.string();
            }
        }
#else
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/levelkit-merge-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
#endif
    }
    ~ScratchFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ok() const {
        return !path_.empty();
    }
    std::string file(const char* name) const {
        return path_ + "/" + name;
    }

private:
    std::string path_;
};

// Runs `git merge-file` on the three texts, the result going into `current`: the number of
// conflicts, or nothing when git cannot be run or fails.
std::optional<int> mergeFile(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
#ifdef _WIN32
    const intptr_t status = _spawnvp(_P_WAIT, "git", argv.data());
    if (status < 0 || status > 127) {
        return std::nullopt;
    }
    return static_cast<int>(status);
#else
    pid_t child = 0;
    if (posix_spawnp(&child, "git", nullptr, nullptr, argv.data(), environ) != 0) {
        return std::nullopt;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    // git merge-file exits with the number of conflicts, and 255 (a negative status) on error.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 127) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
#endif
}

bool writeText(const std::string& path, const std::string& text) {
    if (Status written = replaceTextFile(path, text); !written) {
        std::fprintf(stderr, "%s: %s\n", kProgram, written.error().message().c_str());
        return false;
    }
    return true;
}

}  // namespace

int mergeLevels(const MergeFiles& files, int compressionLevel) {
    const std::optional<std::string> ancestor = textOf(files.ancestor, files.pathname);
    const std::optional<std::string> current = textOf(files.current, files.pathname);
    const std::optional<std::string> other = textOf(files.other, files.pathname);
    if (!ancestor || !current || !other) {
        return 2;
    }
    const ScratchFolder scratch;
    if (!scratch.ok()) {
        std::fprintf(stderr, "%s: cannot make a temporary folder: %s\n", kProgram,
                     std::error_code(errno, std::generic_category()).message().c_str());
        return 2;
    }
    const std::string currentText = scratch.file("current.txt");
    if (!writeText(scratch.file("ancestor.txt"), *ancestor) || !writeText(currentText, *current) ||
        !writeText(scratch.file("other.txt"), *other)) {
        return 2;
    }
    const std::optional<int> conflicts =
        mergeFile({"git", "merge-file", "-L", files.pathname + " (current)", "-L",
                   files.pathname + " (ancestor)", "-L", files.pathname + " (other)", currentText,
                   scratch.file("ancestor.txt"), scratch.file("other.txt")});
    if (!conflicts) {
        std::fprintf(stderr, "%s: %s: 'git merge-file' failed\n", kProgram, files.pathname.c_str());
        return 2;
    }
    const std::optional<std::string> merged = readText(currentText);
    if (!merged) {
        return 2;
    }
    // Beside the level in the work tree, where the person resolves the conflict and builds.
    const std::string conflictText = files.pathname + ".txt";
    if (*conflicts == 0) {
        Result<LoadedLevel, TextError> level =
            levelFromText(*merged, conflictText, {.compressionLevel = compressionLevel});
        if (level) {
            if (Status written = writeLevelFile(level->archive, files.current); !written) {
                std::fprintf(stderr, "%s: %s\n", kProgram, written.error().message().c_str());
                return 2;
            }
            return 0;
        }
        // The lines merged, but the level they give does not build (two events put in one cell):
        // a conflict all the same.
        std::fprintf(stderr, "%s: %s\n", kProgram, level.error().message().c_str());
    }
    if (!writeText(conflictText, *merged)) {
        return 2;
    }
    std::fprintf(stderr,
                 "%s: %s: the merge has a conflict: resolve it in %s, then 'levelkit-build -o %s "
                 "%s' and 'git add %s'\n",
                 kProgram, files.pathname.c_str(), conflictText.c_str(), files.pathname.c_str(),
                 conflictText.c_str(), files.pathname.c_str());
    return 1;
}

}  // namespace levelkit::build
