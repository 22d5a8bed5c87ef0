// A level archive together with the decoded forms of the streams a program works on. Only the
// streams named by the load flags are decoded; every other stream keeps its compressed bytes and
// goes back to the file exactly as read.
//
// A level is edited in place: cells through mutableEventMapOf and setEventAt, tiles through
// setTileAt, the information record's fields directly. Creating a level from nothing and resizing
// a map are not offered, on purpose: stream 3, which is carried without being decoded, holds data
// whose sizes must agree with the width and height in the level information, and nothing here yet
// knows how to keep them in step.
//
// Threads: a LoadedLevel belongs to one thread at a time; different levels may be loaded, edited
// and encoded on different threads at once, and every function that takes a `const` level may be
// called from several threads at once on the same level while none changes it.
#pragma once

#include <levelkit/base/cxx20.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <levelkit/archive/level_archive.hpp>
#include <levelkit/base/byte_buffer.hpp>
#include <levelkit/base/error.hpp>
#include <levelkit/base/export.hpp>
#include <levelkit/content/event_map.hpp>
#include <levelkit/content/level_info.hpp>

namespace levelkit {

enum LoadFlags : unsigned {
    LoadInfo = 1,        // stream 0 into `info`
    LoadEvents = 2,      // stream 1 into `events`
    LoadDictionary = 4,  // stream 2 into `dictionary`
};

// Stream 2: entries of four little-endian TileRef values, 8 bytes each. A decoded length that is
// not a multiple of 8 leaves a tail that nothing reads and a save drops.
inline constexpr std::size_t kDictionaryEntrySize = 8;
inline constexpr std::size_t kTileRefsPerEntry = 4;

struct TileDictionary {
    std::optional<ByteBuffer> entries;
};

// The whole entries the dictionary holds (0 when it is not held): counted from its bytes, so that
// the count and the buffer cannot disagree.
LEVELKIT_EXPORT std::size_t entryCount(const TileDictionary& dictionary);

// The TileRef in slot `slot` (0 to 3) of entry `entry`; 0 outside the entries held, as eventAt
// gives for a cell outside its map.
LEVELKIT_EXPORT TileRef tileAt(const TileDictionary& dictionary, std::size_t entry,
                               std::size_t slot);

// Stores `ref` in slot `slot` of entry `entry`. Misuse outside the entries held, which nothing
// changes.
LEVELKIT_EXPORT Status setTileAt(TileDictionary& dictionary, std::size_t entry, std::size_t slot,
                                 TileRef ref);

// DecodedStamp::compressionLevel of a stream whose compressed bytes are those that were read.
inline constexpr int kStreamAsRead = -1;

// The length and CRC-32 of a decoded stream as the archive's compressed stream gives it, and the
// level it was compressed at here (kStreamAsRead for the compressed bytes that were read, whatever
// level wrote them).
struct DecodedStamp {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    int compressionLevel = kStreamAsRead;
};

// A level holds only what a program works on: the information record keeps its large parts on the
// heap, so that the level is cheap to move and fits on a small stack.
struct LoadedLevel {
    LevelArchive archive;
    std::optional<LevelInfo> info;
    std::optional<ByteBuffer> events;
    TileDictionary dictionary;
    // What streams 0, 1 and 2 decoded to, taken when they were loaded and again when they are
    // encoded, so that a save tells an edited stream from an untouched one without decoding the
    // original again. CRC-32 sees every change confined to 32 consecutive bits, such as any edit
    // of one cell or one TileRef. Kept by the library; a program leaves it alone.
    std::array<std::optional<DecodedStamp>, 3> stamps;
};

// No limit on the decoded bytes: the default of LoadOptions and CheckOptions.
inline constexpr std::uint64_t kUnlimitedDecodedBytes = std::numeric_limits<std::uint64_t>::max();

struct LoadOptions {
    // The most decoded bytes that the four streams may record together, whichever are loaded: the
    // same rule as CheckOptions, so that a level refused by one is refused by the other. A level
    // that records more fails with TooLarge (`stream` the one whose claim passes the limit) before
    // anything is decoded, so that a service can refuse a small upload that claims gigabytes
    // without allocating them.
    std::uint64_t maxDecodedBytes = kUnlimitedDecodedBytes;
};

// Decodes the streams of `archive` that `flags` name, in stream order, stopping at the first
// failure: a stream that does not decode fails as decompressStream does, and stream 0 as
// decodeLevelInfo. TooLarge (step Loading), with nothing decoded, when the options' limit is
// exceeded.
LEVELKIT_EXPORT Result<LoadedLevel> loadLevel(LevelArchive archive, unsigned flags,
                                              const LoadOptions& options = {});

// The dictionary held in decoded stream 2.
LEVELKIT_EXPORT Result<TileDictionary> decodeDictionary(const LevelArchive& archive);

// The event map of a level loaded with its information and its events. Misuse when either is
// missing; EventMapTooShort when the decoded map holds fewer bytes than its width and height need.
LEVELKIT_EXPORT Result<EventMapView> eventMapOf(const LoadedLevel& level);

// The same, for changing cells with setEventAt. The view lasts until `events` is replaced or freed.
LEVELKIT_EXPORT Result<MutableEventMapView> mutableEventMapOf(LoadedLevel& level);

// A view of a temporary level would outlive its bytes: `eventMapOf(*loadLevelFile(...))` does not
// compile.
Result<EventMapView> eventMapOf(const LoadedLevel&& level) = delete;
Result<MutableEventMapView> mutableEventMapOf(LoadedLevel&& level) = delete;

enum class EncodeMode {
    Always,       // every decoded stream is compressed again, as the levelkit command does
    WhenChanged,  // a decoded stream is compressed again only when its bytes differ from what its
                  // compressed stream holds, or when this library compressed it at another level:
                  // an untouched level keeps the bytes read, and every encode honours its level
};

struct EncodeOptions {
    EncodeMode mode = EncodeMode::Always;
    // 0 to 9 (see compressStream); the default is what the levelkit command writes. A lower level
    // saves a large level many times faster, in a larger file.
    int compressionLevel = kDefaultCompressionLevel;
};

// Compresses the decoded streams back into the archive (stream 1 under the width x height that the
// level information gives it), and recomputes the checksum and the declared size. Misuse for a
// compression level outside 0 to 9. On any failure nothing changes, and the error says which step
// failed.
LEVELKIT_EXPORT Status encodeLevel(LoadedLevel& level, const EncodeOptions& options = {});

// The whole level file as encodeLevel then serializeLevel would give it, leaving the level as it
// is: what a later encode or save writes does not depend on it.
LEVELKIT_EXPORT Result<std::vector<std::uint8_t>> levelToBytes(const LoadedLevel& level,
                                                               const EncodeOptions& options = {});

// Frees everything the level owns; calling it again frees nothing, and a level released this way
// can no longer be encoded (Misuse).
LEVELKIT_EXPORT void releaseLevel(LoadedLevel& level);

}  // namespace levelkit
