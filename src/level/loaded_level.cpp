#include <levelkit/level/loaded_level.hpp>

#include <algorithm>
#include <array>
#include <span>

#include "archive/bytes.hpp"
#include "archive/level_errors.hpp"
#include "archive/stream_codec.hpp"
#include "base/errors.hpp"

namespace levelkit {
namespace {

DecodedStamp stampOf(std::span<const std::uint8_t> decoded) {
    return {decoded.size(), crc32Of(decoded)};
}

// Whether `decoded` may differ from what stream `n` decodes to. No stamp (a stream set by the
// program rather than loaded) counts as changed; the size decides before any CRC is computed.
bool changedFrom(const LoadedLevel& level, int n, std::span<const std::uint8_t> decoded) {
    const std::optional<DecodedStamp>& stamp = level.stamps[static_cast<std::size_t>(n)];
    return !stamp || stamp->size != decoded.size() || stamp->crc != crc32Of(decoded);
}

// Compresses `data` as stream `n`; its stamp then describes `data`.
Status compressAndStamp(LoadedLevel& level, int n, std::span<const std::uint8_t> data,
                        const EncodeOptions& options) {
    if (Status compressed = compressStream(level.archive, n, data, options.compressionLevel);
        !compressed) {
        return compressed;
    }
    level.stamps[static_cast<std::size_t>(n)] = stampOf(data);
    return {};
}

// The event map is compressed back under its width x height x 4 bytes, which only the level
// information knows and the decoded map must hold.
Status encodeEvents(LoadedLevel& level, const EncodeOptions& options) {
    if (options.mode == EncodeMode::WhenChanged && !changedFrom(level, 1, *level.events)) {
        return {};
    }
    if (!level.info) {
        return Error{.kind = ErrorKind::Misuse, .step = ErrorStep::Encoding, .stream = 1};
    }
    const std::uint64_t size =
        eventMapSize(level.info->layerWidth[kEventLayer], level.info->layerHeight[kEventLayer]);
    if (size > level.events->size()) {
        return Error{.kind = ErrorKind::EventMapTooShort,
                     .step = ErrorStep::Encoding,
                     .stream = 1,
                     .expected = size,
                     .actual = level.events->size()};
    }
    const std::span<const std::uint8_t> map = level.events->span().first(size);
    return compressAndStamp(level, 1, map, options);
}

Status encodeInfo(LoadedLevel& level, const EncodeOptions& options) {
    Result<std::vector<std::uint8_t>> stored =
        storeLevelInfo(*level.info, layoutFor(level.archive.version));
    if (!stored) {
        return std::move(stored).error();
    }
    if (options.mode == EncodeMode::WhenChanged && !changedFrom(level, 0, *stored)) {
        return {};
    }
    return compressAndStamp(level, 0, *stored, options);
}

Status encodeDictionary(LoadedLevel& level, const EncodeOptions& options) {
    if (options.mode == EncodeMode::WhenChanged &&
        !changedFrom(level, 2, *level.dictionary.entries)) {
        return {};
    }
    const std::span<const std::uint8_t> entries =
        level.dictionary.entries->span().first(entryCount(level.dictionary) * kDictionaryEntrySize);
    return compressAndStamp(level, 2, entries, options);
}

// The byte offset of a slot, or nothing outside the entries held.
std::optional<std::size_t> slotOffset(const TileDictionary& dictionary, std::size_t entry,
                                      std::size_t slot) {
    if (slot >= kTileRefsPerEntry || entry >= entryCount(dictionary)) {
        return std::nullopt;
    }
    return entry * kDictionaryEntrySize + slot * sizeof(TileRef);
}

// The limit counts what the header records, which bounds what the decoder may allocate.
Status checkDecodedLimit(const LevelArchive& archive, unsigned flags, std::uint64_t limit) {
    constexpr std::array<unsigned, 3> kStreamFlags{LoadInfo, LoadEvents, LoadDictionary};
    std::uint64_t recorded = 0;
    for (std::size_t n = 0; n < kStreamFlags.size(); ++n) {
        if (flags & kStreamFlags[n]) {
            recorded += archive.streams[n].uncompressedSize;
        }
    }
    if (recorded > limit) {
        return Error{.kind = ErrorKind::TooLarge,
                     .step = ErrorStep::Loading,
                     .expected = limit,
                     .actual = recorded};
    }
    return {};
}

}  // namespace

std::size_t entryCount(const TileDictionary& dictionary) {
    return dictionary.entries ? dictionary.entries->size() / kDictionaryEntrySize : 0;
}

TileRef tileAt(const TileDictionary& dictionary, std::size_t entry, std::size_t slot) {
    const std::optional<std::size_t> offset = slotOffset(dictionary, entry, slot);
    if (!offset) {
        return 0;
    }
    ByteReader reader{*dictionary.entries};
    return loadLE<TileRef>(reader, *offset);
}

Status setTileAt(TileDictionary& dictionary, std::size_t entry, std::size_t slot, TileRef ref) {
    const std::optional<std::size_t> offset = slotOffset(dictionary, entry, slot);
    if (!offset) {
        return Error{.kind = ErrorKind::Misuse, .step = ErrorStep::UsingDictionary, .stream = 2};
    }
    ByteWriter writer{*dictionary.entries};
    storeLE(writer, *offset, ref);
    return {};
}

Result<TileDictionary> decodeDictionary(const LevelArchive& archive) {
    Result<ByteBuffer> decoded = decompressStream(archive, 2);
    if (!decoded) {
        return std::move(decoded).error();
    }
    return TileDictionary{std::move(*decoded)};
}

Result<LoadedLevel> loadLevel(LevelArchive archive, unsigned flags, const LoadOptions& options) {
    if (Status fits = checkDecodedLimit(archive, flags, options.maxDecodedBytes); !fits) {
        return std::move(fits).error();
    }
    LoadedLevel level;
    level.archive = std::move(archive);
    if (flags & LoadInfo) {
        Result<ByteBuffer> decoded = decompressStream(level.archive, 0);
        if (!decoded) {
            return std::move(decoded).error();
        }
        const Layout& layout = layoutFor(level.archive.version);
        Result<LevelInfo> info = parseLevelInfo(*decoded, layout);
        if (!info) {
            return std::move(info).error();
        }
        // Bytes beyond the layout are not part of the record: an untouched record is the prefix.
        level.stamps[0] = stampOf(decoded->span().first(layout.infoSize));
        level.info = std::move(*info);
    }
    if (flags & LoadEvents) {
        Result<ByteBuffer> events = decompressStream(level.archive, 1);
        if (!events) {
            return std::move(events).error();
        }
        level.stamps[1] = stampOf(*events);
        level.events = std::move(*events);
    }
    if (flags & LoadDictionary) {
        Result<TileDictionary> dictionary = decodeDictionary(level.archive);
        if (!dictionary) {
            return std::move(dictionary).error();
        }
        level.stamps[2] = stampOf(*dictionary->entries);
        level.dictionary = std::move(*dictionary);
    }
    return level;
}

Result<EventMapView> eventMapOf(const LoadedLevel& level) {
    if (!level.info || !level.events) {
        return Error{.kind = ErrorKind::Misuse, .step = ErrorStep::UsingEventMap, .stream = 1};
    }
    return makeEventMapView(*level.events, level.info->layerWidth[kEventLayer],
                            level.info->layerHeight[kEventLayer]);
}

Result<MutableEventMapView> mutableEventMapOf(LoadedLevel& level) {
    if (!level.info || !level.events) {
        return Error{.kind = ErrorKind::Misuse, .step = ErrorStep::UsingEventMap, .stream = 1};
    }
    return makeMutableEventMapView(*level.events, level.info->layerWidth[kEventLayer],
                                   level.info->layerHeight[kEventLayer]);
}

Status encodeLevel(LoadedLevel& level, const EncodeOptions& options) {
    if (Status valid = checkCompressionLevel(options.compressionLevel); !valid) {
        return valid;
    }
    if (Status held = checkStreamsHeld(level.archive); !held) {
        return held;
    }
    if (level.info) {
        if (Status encoded = encodeInfo(level, options); !encoded) {
            return encoded;
        }
    }
    if (level.events) {
        if (Status encoded = encodeEvents(level, options); !encoded) {
            return encoded;
        }
    }
    if (level.dictionary.entries) {
        if (Status encoded = encodeDictionary(level, options); !encoded) {
            return encoded;
        }
    }
    updateChecksum(level.archive);
    updateDeclaredSize(level.archive);
    return {};
}

Result<std::vector<std::uint8_t>> levelToBytes(LoadedLevel& level, const EncodeOptions& options) {
    if (Status encoded = encodeLevel(level, options); !encoded) {
        return std::move(encoded).error();
    }
    return serializeLevel(level.archive);
}

void releaseLevel(LoadedLevel& level) {
    level.dictionary = {};
    level.events.reset();
    level.info.reset();
    level.stamps = {};
    releaseStreams(level.archive);
}

}  // namespace levelkit
