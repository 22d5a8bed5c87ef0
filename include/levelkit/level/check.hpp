// Checking a level: every rule of the format applied to a level's bytes, with every problem found
// rather than the first, and the facts that the checks read on the way (sizes, checksums, the
// event map's counts).
//
// A damaged level is read as far as it can be: a stream whose bytes the file holds whole is decoded
// even when a later one is cut off, and a problem in one stream does not stop the others from
// being checked. Decoded streams are held one at a time, each released before the next is decoded,
// unless the options ask for them to be kept.
//
// Threads: checks of different levels, or of the same bytes, may run on several threads at once.
#pragma once

#include <levelkit/base/cxx20.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <levelkit/archive/level_archive.hpp>
#include <levelkit/base/byte_buffer.hpp>
#include <levelkit/base/error.hpp>
#include <levelkit/base/export.hpp>
#include <levelkit/content/event_stats.hpp>
#include <levelkit/level/loaded_level.hpp>

namespace levelkit {

// What a level is checked for. The names that problemKindName gives are stable: programs may match
// them.
enum class ProblemKind : std::uint8_t {
    HeaderShort,           // "header-short": the file is shorter than the header
    Truncated,             // "truncated": shorter than the header and the streams it records
    TrailingBytes,         // "trailing-bytes": bytes follow stream 3, which a save drops
    ChecksumMismatch,      // "checksum-mismatch": the stored checksum is not the streams' CRC-32
    DeclaredSizeMismatch,  // "declared-size-mismatch": the stored declared size is not 262 + the
                           // compressed sizes
    StreamCorrupt,         // "stream-corrupt": a stream does not decode
    StreamOverrun,         // "stream-overrun": a stream decodes past its recorded size
    StreamShort,           // "stream-short": a stream decodes to fewer bytes than recorded
    InfoTooShort,          // "info-too-short": stream 0 is shorter than its layout
    EventMapTooShort,      // "event-map-too-short": stream 1 is shorter than width x height cells
    DictionaryTail,  // "dictionary-tail": stream 2 ends in part of an entry, which a save drops
    TooLarge,        // "too-large": the streams need more decoded memory than allowed (the
                     // stream whose claim passes the limit)
    OutOfMemory,     // "out-of-memory": a stream could not be decoded for want of memory
};

LEVELKIT_EXPORT std::string_view problemKindName(ProblemKind kind);

// One problem. `offset` is where in the file the part concerned begins: the header field of a
// mismatch, the first byte of a stream, the end of a file cut short, the first trailing byte.
// `expected` and `actual` are the sizes or values that disagree, where they are known: for a
// mismatch the computed value and the stored one, for a size the size the format needs and the
// size found.
struct Problem {
    ProblemKind kind = ProblemKind::StreamCorrupt;
    int stream = -1;  // the stream concerned, or -1
    std::optional<std::uint64_t> offset;
    std::optional<std::uint64_t> expected;
    std::optional<std::uint64_t> actual;

    bool operator==(const Problem&) const = default;
};

// What the check learnt of one stream. The header's entry for it is in LevelCheck::archive.
struct StreamCheck {
    std::uint64_t offset = 0;                  // where the stream begins in the file
    bool present = false;                      // the file holds every byte of the stream
    bool decodeTried = false;                  // decoding the stream was tried, whatever came of it
    std::optional<std::uint64_t> decodedSize;  // unknown when it was not decoded or failed to
    // The decoded bytes, when CheckOptions::keepDecoded names the stream and it decoded.
    std::optional<ByteBuffer> decoded;
};

// The event map as stream 0 sizes it and stream 1 fills it.
struct EventMapCheck {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The cells counted as the statistics report counts them, and the non-empty ones; unknown when
    // stream 1 does not decode or does not hold every cell.
    std::optional<EventUsage> usage;
    std::uint64_t usedCells = 0;
};

// The report of a check. Every fact the damage hides stays empty.
struct LevelCheck {
    std::uint64_t fileSize = 0;
    // False when a file that is not a regular one (a device) was still giving bytes after stream 3
    // when the check stopped counting them: `fileSize` is then what was counted.
    bool endReached = true;
    // The header's fields, when the file holds the header; its compressed streams are held only
    // where CheckOptions::keepCompressed names them and the file holds them whole.
    std::optional<LevelArchive> archive;
    // What the header's declared size and checksum should be; the checksum is unknown when the
    // file does not hold every stream.
    std::optional<std::uint32_t> computedDeclaredSize;
    std::optional<std::uint32_t> computedChecksum;
    std::array<StreamCheck, kStreamCount> streams;
    std::optional<std::uint16_t> animations;       // the animation records in use, from stream 0
    std::optional<EventMapCheck> eventMap;         // known once stream 0 gives the map's size
    std::optional<std::size_t> dictionaryEntries;  // the whole entries of stream 2
    std::vector<Problem> problems;                 // in file order; empty for a sound level

    bool sound() const noexcept { return problems.empty(); }
};

// The bit of stream `n` in CheckOptions::keepDecoded and keepCompressed.
constexpr unsigned streamBit(int n) {
    return 1u << n;
}

struct CheckOptions {
    // The most decoded bytes the four streams may record together. A level that records more is
    // reported as too-large and none of its streams is decoded, so that a service can refuse a
    // small upload that claims gigabytes without allocating them.
    std::uint64_t maxDecodedBytes = kUnlimitedDecodedBytes;
    // Streams (streamBit(n)) whose decoded bytes or compressed bytes the report keeps, for a
    // program that goes on to read the level it checked (its picture, a dump) without reading or
    // decoding it again.
    unsigned keepDecoded = 0;
    unsigned keepCompressed = 0;
};

// Checks a whole level file held in memory. Fails only with OutOfMemory when the report itself
// cannot be had; a stream that cannot be decoded for want of memory is one of its problems.
LEVELKIT_EXPORT Result<LevelCheck> checkLevel(std::span<const std::uint8_t> file,
                                              const CheckOptions& options = {});

// How many bytes after stream 3 a check counts in a file that is not a regular one, which must be
// read to be measured and may never end.
inline constexpr std::uint64_t kMaxCountedTrailingBytes = std::uint64_t{1} << 30;

// Checks the level file at `path`, reading the header and the streams it records. A regular file's
// bytes after stream 3 are counted from its length, not read; a pipe or a FIFO is read to its end
// (see kMaxCountedTrailingBytes). Memory grows with the bytes the file really holds, not with what
// its header claims. Fails with CannotOpen or ReadFailed when the file cannot be read, and with
// OutOfMemory.
LEVELKIT_EXPORT Result<LevelCheck> checkLevelFile(const std::string& path,
                                                  const CheckOptions& options = {});

// The same for a file already open (standard input, say), read from where it stands; on Windows
// it must be open in binary mode.
LEVELKIT_EXPORT Result<LevelCheck> checkLevelFile(std::FILE* file,
                                                  const CheckOptions& options = {});

// One plain sentence for a problem of `check`, such as "stream 2 does not decode" or "the stored
// checksum 0x12345678 differs from the computed 0x4ede1636".
LEVELKIT_EXPORT std::string problemMessage(const LevelCheck& check, const Problem& problem);

}  // namespace levelkit
