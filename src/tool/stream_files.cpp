#include "tool/stream_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <levelkit/archive/level_archive.hpp>
#include <levelkit/level/level_file.hpp>
#include <levelkit/platform/level_lock.hpp>
#include <levelkit/platform/safe_save.hpp>

#include "support/files.hpp"
#include "tool/messages.hpp"

namespace levelkit {
namespace {

// The lines a mode prints, in order, and the first failure among them.
struct ModeOutput {
    std::vector<std::string> lines;
    std::optional<Error> failure;

    void fail(const Error& error, const std::vector<std::string>& errorLines) {
        lines.insert(lines.end(), errorLines.begin(), errorLines.end());
        if (!failure) {
            failure = error;
        }
    }
    void fail(const Error& error) { fail(error, failureLines(error)); }
    // On success the lines printed; on failure the first failure, the lines in `printed`.
    Result<std::vector<std::string>> result(std::vector<std::string>* printed) && {
        if (!failure) {
            return std::move(lines);
        }
        if (printed != nullptr) {
            *printed = std::move(lines);
        }
        return std::move(*failure);
    }
};

// A raw stream file's contents, or why there are none.
enum class RawRead { Read, Missing, Failed };

// A stream records its decoded length in 32 bits.
constexpr std::uint64_t kMaxRawLength = std::numeric_limits<std::uint32_t>::max();

// Reads to the end of the file, but never more than one byte past kMaxRawLength. A pipe or a /proc
// file tells its length only by being read; `expected` (a regular file's length) sizes the first
// read, so that such a file is read in one go.
bool readToEnd(std::FILE* file, std::uint64_t expected, std::vector<std::uint8_t>& out) {
    const std::uint64_t cap = kMaxRawLength + 1;
    std::size_t filled = 0;
    out.resize(
        static_cast<std::size_t>(std::min(cap, std::max<std::uint64_t>(expected + 1, 1 << 16))));
    for (;;) {
        filled += std::fread(out.data() + filled, 1, out.size() - filled, file);
        if (filled < out.size()) {
            out.resize(filled);
            return !std::ferror(file);
        }
        if (out.size() >= cap) {
            return true;
        }
        out.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(cap, 2 * std::uint64_t{out.size()})));
    }
}

RawRead readRawStream(const std::string& name, int stream, std::vector<std::uint8_t>& out,
                      ModeOutput& output) {
    const FilePtr file = openFile(name, "rb");
    if (!file) {
        return RawRead::Missing;
    }
    const std::optional<FileStatus> status = fileStatus(file.get());
    // A folder opens, but holds no bytes to read.
    const Error failed{.kind = ErrorKind::ReadFailed, .stream = stream, .path = name};
    if (!status || status->directory) {
        Error error = failed;
        error.systemError = status ? EISDIR : errno;
        output.fail(error, {"Failed to read file: " + name + " (" + error.reason() + ")"});
        return RawRead::Failed;
    }
    if (status->length > kMaxRawLength) {
        Error error = failed;
        error.kind = ErrorKind::EmptyInput;
        error.expected = kMaxRawLength;
        error.actual = status->length;
        output.fail(error, {"Raw stream file " + name + " holds " + std::to_string(status->length) +
                            " bytes, more than a stream " + std::to_string(stream) + " can hold!"});
        return RawRead::Failed;
    }
    if (!readToEnd(file.get(), status->length, out)) {
        output.fail(failed, {"Failed to read file: " + name});
        return RawRead::Failed;
    }
    if (out.size() > kMaxRawLength) {
        Error error = failed;
        error.kind = ErrorKind::EmptyInput;
        error.expected = kMaxRawLength;
        output.fail(error,
                    {"Raw stream file " + name + " holds over " + std::to_string(kMaxRawLength) +
                     " bytes, more than a stream " + std::to_string(stream) + " can hold!"});
        return RawRead::Failed;
    }
    return RawRead::Read;
}

}  // namespace

std::string rawStreamFileName(const std::string& levelPath, int stream) {
    return levelPath + ".data" + static_cast<char>('0' + stream);
}

Result<std::vector<std::string>> splitStreamFiles(const std::string& levelPath,
                                                  std::vector<std::string>* printed) {
    const Result<LevelArchive> archive = readLevelFile(levelPath);
    if (!archive) {
        if (printed != nullptr) {
            *printed = failureLines(archive.error());
        }
        return archive.error();
    }
    ModeOutput output;
    output.lines.push_back(loadedLine(levelPath));
    for (int i = 0; i < static_cast<int>(kStreamCount); ++i) {
        const Result<ByteBuffer> decoded = decompressStream(*archive, i);
        if (!decoded) {
            Error error = decoded.error();
            error.path = levelPath;
            std::vector<std::string> lines = failureLines(error);
            lines.push_back(uncompressingLine(i));
            output.fail(error, lines);
            continue;
        }
        const std::span<const std::uint8_t> pieces[] = {*decoded};
        if (const Status written = replaceFile(rawStreamFileName(levelPath, i), pieces); !written) {
            output.fail(written.error());
        }
    }
    return std::move(output).result(printed);
}

Result<std::vector<std::string>> fuseStreamFiles(const std::string& levelPath,
                                                 std::vector<std::string>* printed) {
    // Held until the save is durable: a concurrent change of the level waits, then reads this
    // one's.
    const Result<LevelLock> lock = lockLevelFile(levelPath);
    if (!lock) {
        if (printed != nullptr) {
            *printed = failureLines(lock.error());
        }
        return lock.error();
    }
    Result<LevelArchive> read = readLevelFile(levelPath);
    if (!read) {
        if (printed != nullptr) {
            *printed = failureLines(read.error());
        }
        return std::move(read).error();
    }
    ModeOutput output;
    output.lines.push_back(loadedLine(levelPath));
    LevelArchive& archive = *read;
    for (int i = 0; i < static_cast<int>(kStreamCount); ++i) {
        const std::string compressing = compressingLine(i);
        std::vector<std::uint8_t> raw;
        switch (readRawStream(rawStreamFileName(levelPath, i), i, raw, output)) {
            case RawRead::Missing:
                output.lines.push_back("Couldn't find stream " + std::to_string(i) + "!");
                continue;
            case RawRead::Failed:
                output.lines.push_back(compressing);
                continue;
            case RawRead::Read:
                break;
        }
        if (const Status compressed = compressStream(archive, i, raw); !compressed) {
            Error error = compressed.error();
            error.path = rawStreamFileName(levelPath, i);
            std::vector<std::string> lines = failureLines(error);
            lines.push_back(compressing);
            output.fail(error, lines);
        }
    }
    updateChecksum(archive);
    updateDeclaredSize(archive);
    if (const Status written = writeLevelFile(archive, levelPath); !written) {
        output.fail(written.error());
    }
    return std::move(output).result(printed);
}

bool splitLevel(const std::string& levelPath) {
    std::vector<std::string> printed;
    const Result<std::vector<std::string>> split = splitStreamFiles(levelPath, &printed);
    printLines(split ? *split : printed);
    return split.ok();
}

bool fuseLevel(const std::string& levelPath) {
    std::vector<std::string> printed;
    const Result<std::vector<std::string>> fused = fuseStreamFiles(levelPath, &printed);
    printLines(fused ? *fused : printed);
    return fused.ok();
}

}  // namespace levelkit
