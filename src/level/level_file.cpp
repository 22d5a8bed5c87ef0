/*
 * Reads a level file into an archive, writes one back, and ties both to decoding and encoding.
 * Reading measures the file first, then reads the fixed-size header. It then checks that the file
 * is as long as the header records, and only then reads each stream's compressed bytes in stream
 * order. Writing sends the encoded header followed by every stream's bytes to replaceFile. The
 * load and save wrappers add the level's path to any error that does not already name a file.
 */
#include <levelkit/level/level_file.hpp>

#include <array>
#include <cerrno>
#include <optional>
#include <span>

#include <levelkit/platform/safe_save.hpp>

#include "archive/level_errors.hpp"
#include "base/byte_buffer_access.hpp"
#include "base/errors.hpp"
#include "support/files.hpp"

namespace levelkit {
namespace {

Error readError(const std::string& path, int error) {
    return Error{.kind = ErrorKind::ReadFailed, .path = path, .systemError = error};
}

Result<LevelArchive> readOpenLevel(std::FILE* file, const std::string& path) {
    const std::optional<std::uint64_t> length = fileLength(file);
    if (!length) {
        return readError(path, errno);
    }
    // A file too short to hold a header is refused before anything is read, and the error reports
    // its length and the header size.
    if (*length < kHeaderSize) {
        return shortLevelError(path, *length, kHeaderSize);
    }
    std::array<std::uint8_t, kHeaderSize> header{};
    if (!readExactly(file, header)) {
        return readError(path, std::ferror(file) ? errno : EIO);
    }
    Result<LevelArchive> archive = parseLevelHeader(header);
    // The header's recorded length is checked against the file's length before any stream buffer
    // is allocated, so a truncated file fails here rather than part way through the stream reads.
    const std::uint64_t needed = recordedLevelLength(*archive);
    if (*length < needed) {
        return shortLevelError(path, *length, needed);
    }
    for (std::size_t i = 0; i < kStreamCount; ++i) {
        // The buffer is left uninitialised because readExactly either fills all of it or the read
        // fails and the buffer is dropped.
        ByteBuffer data =
            detail::ByteBufferAccess::uninitialised(archive->streams[i].compressedSize);
        if (!readExactly(file, data)) {
            // A read error, or the file shrank between measuring and reading it.
            return readError(path, std::ferror(file) ? errno : EIO);
        }
        archive->streamData[i] = std::move(data);
    }
    return archive;
}

// The level at `path` is the file concerned by a failure of the steps run on its bytes.
template <class T>
Result<T> withPath(Result<T> result, const std::string& path) {
    if (!result && result.error().path.empty()) {
        result.error().path = path;
    }
    return result;
}

}  // namespace

Result<LevelArchive> readLevelFile(const std::string& path) {
    // If memory runs out anywhere in the read, the second callable turns that into ReadFailed with
    // ENOMEM.
    return guardMemory(
        [&]() -> Result<LevelArchive> {
            const FilePtr file = openFile(path, "rb");
            if (!file) {
                return Error{.kind = ErrorKind::CannotOpen, .path = path, .systemError = errno};
            }
            return readOpenLevel(file.get(), path);
        },
        [&] { return readError(path, ENOMEM); });
}

Status writeLevelFile(const LevelArchive& archive, const std::string& path) {
    // Every stream must hold its data, because each one is dereferenced when the pieces are
    // gathered below.
    if (Status held = checkStreamsHeld(archive); !held) {
        return held;
    }
    const std::array<std::uint8_t, kHeaderSize> header = encodeHeader(archive);
    // The header is the first piece, followed by streams 0 to kStreamCount - 1 in order.
    std::array<std::span<const std::uint8_t>, 1 + kStreamCount> pieces{header};
    for (std::size_t i = 0; i < kStreamCount; ++i) {
        pieces[1 + i] = *archive.streamData[i];
    }
    return replaceFile(path, pieces);
}

Result<LoadedLevel> loadLevelFile(const std::string& path, unsigned flags,
                                  const LoadOptions& options) {
    Result<LevelArchive> archive = readLevelFile(path);
    if (!archive) {
        return std::move(archive).error();
    }
    return withPath(loadLevel(std::move(*archive), flags, options), path);
}

Status saveLevelFile(LoadedLevel& level, const std::string& path, const EncodeOptions& options) {
    // A failed encode returns before writeLevelFile runs, so the file on disk is left as it was.
    if (Status encoded = encodeLevel(level, options); !encoded) {
        return withPath(std::move(encoded), path);
    }
    return writeLevelFile(level.archive, path);
}

}  // namespace levelkit
