#include <levelkit/level/stream_files.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include <levelkit/level/level_file.hpp>
#include <levelkit/platform/level_lock.hpp>
#include <levelkit/platform/safe_save.hpp>

#include "base/errors.hpp"
#include "support/files.hpp"

namespace levelkit {
namespace {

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

// The raw stream file `name` of `stream`: its bytes, Missing when it cannot be opened, or Failed.
RawStreamOutcome readRawStream(const std::string& name, int stream,
                               std::vector<std::uint8_t>& out) {
    const FilePtr file = openFile(name, "rb");
    if (!file) {
        return {};
    }
    Error failed{.kind = ErrorKind::ReadFailed, .stream = stream, .path = name};
    const std::optional<FileStatus> status = fileStatus(file.get());
    // A folder opens, but holds no bytes to read.
    if (!status || status->directory) {
        failed.systemError = status ? EISDIR : errno;
    } else if (status->length > kMaxRawLength) {
        failed.kind = ErrorKind::EmptyInput;
        failed.expected = kMaxRawLength;
        failed.actual = status->length;
    } else if (!readToEnd(file.get(), status->length, out)) {
        // The read's failure has no errno of its own to report.
    } else if (out.size() > kMaxRawLength) {
        failed.kind = ErrorKind::EmptyInput;
        failed.expected = kMaxRawLength;
    } else {
        return {RawStreamState::Done, out.size(), std::nullopt};
    }
    return {RawStreamState::Failed, 0, std::move(failed)};
}

RawStreamOutcome failedWith(Error error, const std::string& path) {
    if (error.path.empty()) {
        error.path = path;
    }
    return {RawStreamState::Failed, 0, std::move(error)};
}

}  // namespace

std::string rawStreamFileName(const std::string& levelPath, int stream) {
    return levelPath + ".data" + static_cast<char>('0' + stream);
}

const Error* RawStreamReport::firstFailure() const {
    for (const RawStreamOutcome& outcome : streams) {
        if (outcome.error) {
            return &*outcome.error;
        }
    }
    return levelWrite ? &*levelWrite : nullptr;
}

Result<RawStreamReport> splitLevelFile(const std::string& levelPath) {
    const Result<LevelArchive> archive = readLevelFile(levelPath);
    if (!archive) {
        return archive.error();
    }
    RawStreamReport report;
    for (int i = 0; i < static_cast<int>(kStreamCount); ++i) {
        RawStreamOutcome& outcome = report.streams[static_cast<std::size_t>(i)];
        const Result<ByteBuffer> decoded = decompressStream(*archive, i);
        if (!decoded) {
            outcome = failedWith(decoded.error(), levelPath);
            continue;
        }
        const std::span<const std::uint8_t> pieces[] = {*decoded};
        if (const Status written = replaceFile(rawStreamFileName(levelPath, i), pieces); !written) {
            outcome = failedWith(written.error(), levelPath);
            continue;
        }
        outcome = {RawStreamState::Done, decoded->size(), std::nullopt};
    }
    return report;
}

Result<RawStreamReport> fuseLevelFile(const std::string& levelPath) {
    // Held until the save is durable: a concurrent change of the level waits, then reads this
    // one's.
    const Result<LevelLock> lock = lockLevelFile(levelPath);
    if (!lock) {
        return lock.error();
    }
    Result<LevelArchive> read = readLevelFile(levelPath);
    if (!read) {
        return std::move(read).error();
    }
    RawStreamReport report;
    LevelArchive& archive = *read;
    for (int i = 0; i < static_cast<int>(kStreamCount); ++i) {
        const std::string name = rawStreamFileName(levelPath, i);
        RawStreamOutcome& outcome = report.streams[static_cast<std::size_t>(i)];
        // A raw stream file sizes its own buffer: want of memory fails that stream alone.
        try {
            std::vector<std::uint8_t> raw;
            outcome = readRawStream(name, i, raw);
            if (outcome.state == RawStreamState::Done) {
                if (const Status compressed = compressStream(archive, i, raw); !compressed) {
                    outcome = failedWith(compressed.error(), name);
                }
            }
        } catch (const std::bad_alloc&) {
            outcome = {RawStreamState::Failed, 0,
                       Error{.kind = ErrorKind::OutOfMemory,
                             .stream = i,
                             .path = name,
                             .systemError = ENOMEM}};
        }
    }
    updateChecksum(archive);
    updateDeclaredSize(archive);
    if (const Status written = writeLevelFile(archive, levelPath); !written) {
        report.levelWrite = written.error();
    }
    return report;
}

}  // namespace levelkit
