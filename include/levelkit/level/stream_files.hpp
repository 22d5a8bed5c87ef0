// Raw stream files: a level's four streams decoded into files beside it, "<level>.data0" to
// "<level>.data3", each holding exactly one stream's decoded bytes, and compressed back from them.
//
// Threads: both functions may run at once on different levels; fuseLevelFile holds the level's
// lock, so two fuses of one level run one after the other.
#pragma once

#include <levelkit/base/cxx20.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <levelkit/archive/level_archive.hpp>
#include <levelkit/base/error.hpp>
#include <levelkit/base/export.hpp>

namespace levelkit {

// "<level>.data<n>" for stream n.
LEVELKIT_EXPORT std::string rawStreamFileName(const std::string& levelPath, int stream);

// What became of one stream's raw stream file.
enum class RawStreamState : std::uint8_t {
    Done,     // split: written; fuse: read and compressed into the stream
    Missing,  // fuse: there is no raw stream file, and the stream is kept as read
    Failed,   // see the outcome's error
};

struct RawStreamOutcome {
    RawStreamState state = RawStreamState::Missing;
    std::uint64_t size = 0;      // the decoded bytes written or read, when Done
    std::optional<Error> error;  // when Failed: decoding, writing, reading the file or compressing
};

struct RawStreamReport {
    std::array<RawStreamOutcome, kStreamCount> streams;
    std::optional<Error> levelWrite;  // fuse: the level could not be written

    // The first failure in stream order, then the level's write; null when all went well.
    LEVELKIT_EXPORT const Error* firstFailure() const;
};

// Decodes every stream of the level at `levelPath` into its raw stream file. Fails only when the
// level cannot be read (as readLevelFile); each stream's own failure (a stream that does not
// decode, a file that cannot be written) is in the report, and leaves that file as it was.
LEVELKIT_EXPORT Result<RawStreamReport> splitLevelFile(const std::string& levelPath);

// Compresses every raw stream file that exists into its stream and rewrites the level with a fresh
// checksum and declared size; streams without a raw stream file, or whose file fails, are kept as
// read. Holds the level's lock until the level is written. Fails only when the lock cannot be taken
// or the level cannot be read. A raw stream file that cannot be read is ReadFailed (the system's
// error, when there is one) or EmptyInput when it holds more than a stream can (`actual` its
// length when known, `expected` 4294967295), at the step ReadingFile and naming the file.
LEVELKIT_EXPORT Result<RawStreamReport> fuseLevelFile(const std::string& levelPath);

}  // namespace levelkit
