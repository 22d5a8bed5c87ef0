// A level archive together with the decoded forms of the streams a program works on. Only the
// streams named by the load flags are decoded; every other stream keeps its compressed bytes and
// goes back to the file exactly as read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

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
    std::uint32_t entryCount = 0;  // meaningful only while `entries` is held
};

struct LoadedLevel {
    LevelArchive archive;
    std::optional<LevelInfo> info;
    std::optional<ByteBuffer> events;
    TileDictionary dictionary;
};

// Decodes the streams of `archive` that `flags` name, in stream order, stopping at the first
// failure: stream 0 as decodeLevelInfo, stream 1 with "An error occurred while uncompressing
// stream 1!" and stream 2 with "An error occurred while uncompressing!" added to the codec's line.
LEVELKIT_EXPORT Result<LoadedLevel> loadLevel(LevelArchive archive, unsigned flags);

// The dictionary held in decoded stream 2.
LEVELKIT_EXPORT Result<TileDictionary> decodeDictionary(const LevelArchive& archive);

// The event map of a level loaded with its information and its events. Misuse when either is
// missing; EventMapTooShort when the decoded map holds fewer bytes than its width and height need.
LEVELKIT_EXPORT Result<EventMapView> eventMapOf(const LoadedLevel& level);

enum class EncodeMode {
    Always,       // every decoded stream is compressed again, as the levelkit command does
    WhenChanged,  // a decoded stream is compressed again only when its bytes differ from the
                  // stream's own decoding, so an untouched level keeps its bytes
};

// Compresses the decoded streams back into the archive (stream 1 under the width x height that the
// level information gives it), and recomputes the checksum and the declared size. On failure the
// level may hold some streams re-encoded, and the error says which step failed.
LEVELKIT_EXPORT Status encodeLevel(LoadedLevel& level, EncodeMode mode = EncodeMode::Always);

// encodeLevel, then the whole level file as serializeLevel gives it.
LEVELKIT_EXPORT Result<std::vector<std::uint8_t>> levelToBytes(
    LoadedLevel& level, EncodeMode mode = EncodeMode::Always);

// Frees everything the level owns; calling it again frees nothing, and a level released this way
// can no longer be encoded (Misuse).
LEVELKIT_EXPORT void releaseLevel(LoadedLevel& level);

}  // namespace levelkit
