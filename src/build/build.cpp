/*
 * Builds one level from its text and, unless only checking, writes it. buildLevel runs readText,
 * then levelFromText, then saveBuiltLevel, and turns the outcome into the exit status: 0 built, 1
 * a fault in the text, 2 a file or system failure. saveBuiltLevel writes only to a new path or
 * over a file that reads as a level, and it takes the level's lock before checking it. Each
 * failure is said on standard error with control characters escaped.
 */
#include "build.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <levelkit/level/level_file.hpp>
#include <levelkit/platform/level_lock.hpp>

#include "support/files.hpp"
#include "support/format.hpp"

namespace levelkit::build {
namespace {

std::string systemReason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Reads in 64 KiB pieces until a short read, which means either the end or an error; ferror tells
// the two apart.
bool readAll(std::FILE* file, std::string& text) {
    char chunk[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        text.append(chunk, got);
        if (got < sizeof chunk) {
            return std::ferror(file) == 0;
        }
    }
}

}  // namespace

std::optional<std::string> readText(const std::string& path) {
    std::string text;
    // "-" means standard input; the message uses errno as the failed read left it.
    if (path == "-") {
        if (!readAll(stdin, text)) {
            std::fprintf(stderr, "%s: cannot read standard input: %s\n", kProgram,
                         systemReason(errno).c_str());
            return std::nullopt;
        }
        return text;
    }
    const FilePtr file = openFile(path, "rb");
    // A file that does not open and one that fails partway are reported alike, from errno.
    if (!file || !readAll(file.get(), text)) {
        std::fprintf(stderr, "%s: %s: cannot read: %s\n", kProgram, escapeControls(path).c_str(),
                     systemReason(errno).c_str());
        return std::nullopt;
    }
    return text;
}

bool saveBuiltLevel(LoadedLevel& level, const std::string& path) {
    const auto failed = [&](const Error& error) {
        std::fprintf(stderr, "%s: %s\n", kProgram, escapeControls(error.message()).c_str());
        return false;
    };
    const auto notALevel = [&] {
        std::fprintf(stderr,
                     "%s: %s: is not a level, and is left as it is (remove it to write a level "
                     "there)\n",
                     kProgram, escapeControls(path).c_str());
        return false;
    };
    // A FIFO, a device or a folder where the level goes is no level: opened to be checked, a FIFO
    // would wait for a writer forever.
    std::error_code statusError;
    const std::filesystem::file_status status = std::filesystem::status(path, statusError);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        return notALevel();
    }
    std::optional<LevelLock> lock;
    // Only an existing file is locked; a new path is written without a lock. The optional keeps
    // the lock held until return, so it also covers writeLevelFile.
    if (const FilePtr existing = openFile(path, "rb")) {
        Result<LevelLock> locked = lockLevelFile(path);
        if (!locked) {
            return failed(locked.error());
        }
        lock.emplace(std::move(*locked));
        // Under the lock, so that the file checked is the file replaced.
        if (!readLevelFile(path)) {
            return notALevel();
        }
    }
    if (Status written = writeLevelFile(level.archive, path); !written) {
        return failed(written.error());
    }
    return true;
}

int buildLevel(const BuildRequest& request) {
    const std::optional<std::string> text = readText(request.text);
    if (!text) {
        return 2;
    }
    Result<LoadedLevel, TextError> level =
        levelFromText(*text, request.text == "-" ? "<stdin>" : request.text, request.read);
    if (!level) {
        const TextError& error = level.error();
        std::fprintf(stderr, "%s: %s%s\n", kProgram, escapeControls(error.message()).c_str(),
                     error.kind == TextErrorKind::Resize ? " (--resize)" : "");
        // System failures exit with 2, faults in the text with 1; a Resize fault adds a hint
        // naming the option that allows it.
        return error.kind == TextErrorKind::System ? 2 : 1;
    }
    // No output means check only: the text built, and nothing is written.
    if (request.output.empty()) {
        return 0;
    }
    return saveBuiltLevel(*level, request.output) ? 0 : 2;
}

}  // namespace levelkit::build
