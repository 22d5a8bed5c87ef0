#include "tool/stream_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <levelkit/archive/level_archive.hpp>
#include <levelkit/level/level_file.hpp>
#include <levelkit/platform/file_io.hpp>
#include <levelkit/platform/level_lock.hpp>
#include <levelkit/platform/safe_save.hpp>

#include "tool/messages.hpp"

namespace levelkit {
namespace {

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

RawRead readRawStream(const std::string& name, int stream, std::vector<std::uint8_t>& out) {
    const FilePtr file = openFile(name, "rb");
    if (!file) {
        return RawRead::Missing;
    }
    const std::optional<FileStatus> status = fileStatus(file.get());
    // A folder opens, but holds no bytes to read.
    if (!status || status->directory) {
        std::printf("Failed to read file: %s (%s)\n", name.c_str(),
                    std::strerror(status ? EISDIR : errno));
        return RawRead::Failed;
    }
    if (status->length > kMaxRawLength) {
        std::printf("Raw stream file %s holds %llu bytes, more than a stream %i can hold!\n",
                    name.c_str(), static_cast<unsigned long long>(status->length), stream);
        return RawRead::Failed;
    }
    if (!readToEnd(file.get(), status->length, out)) {
        std::printf("Failed to read file: %s\n", name.c_str());
        return RawRead::Failed;
    }
    if (out.size() > kMaxRawLength) {
        std::printf("Raw stream file %s holds over %llu bytes, more than a stream %i can hold!\n",
                    name.c_str(), static_cast<unsigned long long>(kMaxRawLength), stream);
        return RawRead::Failed;
    }
    return RawRead::Read;
}

}  // namespace

std::string rawStreamFileName(const std::string& levelPath, int stream) {
    return levelPath + ".data" + static_cast<char>('0' + stream);
}

bool splitLevel(const std::string& levelPath) {
    const Result<LevelArchive> archive = readLevelFile(levelPath);
    if (!archive) {
        printError(archive.error());
        return false;
    }
    printLoaded(levelPath);
    bool result = true;
    for (int i = 0; i < static_cast<int>(kStreamCount); ++i) {
        const Result<ByteBuffer> decoded = decompressStream(*archive, i);
        if (!decoded) {
            printError(decoded.error());
            std::printf("An error occurred while uncompressing stream %i!\n", i);
            result = false;
            continue;
        }
        const std::span<const std::uint8_t> pieces[] = {*decoded};
        if (const Status written = replaceFile(rawStreamFileName(levelPath, i), pieces); !written) {
            printError(written.error());
            result = false;
        }
    }
    return result;
}

bool fuseLevel(const std::string& levelPath) {
    // Held until the save is durable: a concurrent change of the level waits, then reads this
    // one's.
    const Result<LevelLock> lock = lockLevelFile(levelPath);
    if (!lock) {
        printError(lock.error());
        return false;
    }
    Result<LevelArchive> read = readLevelFile(levelPath);
    if (!read) {
        printError(read.error());
        return false;
    }
    printLoaded(levelPath);
    LevelArchive& archive = *read;
    bool result = true;
    for (int i = 0; i < static_cast<int>(kStreamCount); ++i) {
        std::vector<std::uint8_t> raw;
        switch (readRawStream(rawStreamFileName(levelPath, i), i, raw)) {
            case RawRead::Missing:
                std::printf("Couldn't find stream %i!\n", i);
                continue;
            case RawRead::Failed:
                std::printf("An error occurred while compressing stream %i!\n", i);
                result = false;
                continue;
            case RawRead::Read:
                break;
        }
        if (const Status compressed = compressStream(archive, i, raw); !compressed) {
            printError(compressed.error());
            std::printf("An error occurred while compressing stream %i!\n", i);
            result = false;
        }
    }
    updateChecksum(archive);
    updateDeclaredSize(archive);
    if (const Status written = writeLevelFile(archive, levelPath); !written) {
        printError(written.error());
        result = false;
    }
    return result;
}

}  // namespace levelkit
