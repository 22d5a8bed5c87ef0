#include <levelkit/level/loaded_level.hpp>

#include <algorithm>
#include <array>
#include <span>

#include "archive/bytes.hpp"
#include "archive/level_errors.hpp"
#include "archive/stream_codec.hpp"
#include "base/byte_buffer_access.hpp"
#include "base/errors.hpp"
#include "level/decoded_limit.hpp"

namespace levelkit {
namespace {

DecodedStamp stampOf(std::span<const std::uint8_t> decoded) {
    return {decoded.size(), crc32Of(decoded)};
}

// Whether stream `n` must be compressed again to hold `decoded` at `compressionLevel`. No stamp (a
// stream set by the program rather than loaded) counts as changed, and so does a stream this
// library compressed at another level; the size decides before any CRC is computed.
bool changedFrom(const LoadedLevel& level, int n, std::span<const std::uint8_t> decoded,
                 int compressionLevel) {
    const std::optional<DecodedStamp>& stamp = level.stamps[static_cast<std::size_t>(n)];
    return !stamp || stamp->size != decoded.size() ||
           (stamp->compressionLevel != kStreamAsRead &&
            stamp->compressionLevel != compressionLevel) ||
           stamp->crc != crc32Of(decoded);
}

// The streams an encode compresses again, held apart from the level until they all succeed.
struct FreshStreams {
    LevelArchive archive;  // slots 0 to 2 hold the streams compressed again, with their entries
    std::array<std::optional<DecodedStamp>, 3> stamps;
};

// Compresses `data` as stream `n` into `fresh`, unless the mode keeps the stream as it is: when
// `held`, the decoded bytes as the level holds them (of which `data` may be a part), are those
// its stamp describes.
Status encodeStream(const LoadedLevel& level, int n, std::span<const std::uint8_t> held,
                    std::span<const std::uint8_t> data, const EncodeOptions& options,
                    FreshStreams& fresh) {
    if (options.mode == EncodeMode::WhenChanged &&
        !changedFrom(level, n, held, options.compressionLevel)) {
        return {};
    }
    if (Status compressed = compressStream(fresh.archive, n, data, options.compressionLevel);
        !compressed) {
        return compressed;
    }
    DecodedStamp stamp = stampOf(data);
    stamp.compressionLevel = options.compressionLevel;
    fresh.stamps[static_cast<std::size_t>(n)] = stamp;
    return {};
}

// The event map is compressed back under its width x height x 4 bytes, which only the level
// information knows and the decoded map must hold.
Status encodeEvents(const LoadedLevel& level, const EncodeOptions& options, FreshStreams& fresh) {
    // An untouched map is kept without the level information that would size it.
    if (options.mode == EncodeMode::WhenChanged &&
        !changedFrom(level, 1, *level.events, options.compressionLevel)) {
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
    return encodeStream(level, 1, *level.events, level.events->span().first(size), options, fresh);
}

Status encodeInfo(const LoadedLevel& level, const EncodeOptions& options, FreshStreams& fresh) {
    Result<std::vector<std::uint8_t>> stored =
        storeLevelInfo(*level.info, layoutFor(level.archive.version));
    if (!stored) {
        return std::move(stored).error();
    }
    return encodeStream(level, 0, *stored, *stored, options, fresh);
}

Status encodeDictionary(const LoadedLevel& level, const EncodeOptions& options,
                        FreshStreams& fresh) {
    const std::span<const std::uint8_t> entries =
        level.dictionary.entries->span().first(entryCount(level.dictionary) * kDictionaryEntrySize);
    return encodeStream(level, 2, *level.dictionary.entries, entries, options, fresh);
}

// Every decoded stream the level holds, compressed again as `options` ask; the level is unchanged.
Result<FreshStreams> encodeStreams(const LoadedLevel& level, const EncodeOptions& options) {
    if (Status valid = checkCompressionLevel(options.compressionLevel); !valid) {
        return std::move(valid).error();
    }
    if (Status held = checkStreamsHeld(level.archive); !held) {
        return std::move(held).error();
    }
    FreshStreams fresh;
    if (level.info) {
        if (Status encoded = encodeInfo(level, options, fresh); !encoded) {
            return std::move(encoded).error();
        }
    }
    if (level.events) {
        if (Status encoded = encodeEvents(level, options, fresh); !encoded) {
            return std::move(encoded).error();
        }
    }
    if (level.dictionary.entries) {
        if (Status encoded = encodeDictionary(level, options, fresh); !encoded) {
            return std::move(encoded).error();
        }
    }
    return fresh;
}

// Puts the fresh streams into `archive` and recomputes its checksum and declared size.
void adopt(LevelArchive& archive, FreshStreams& fresh) {
    for (std::size_t n = 0; n < fresh.stamps.size(); ++n) {
        if (fresh.archive.streamData[n]) {
            archive.streams[n] = fresh.archive.streams[n];
            archive.streamData[n] = std::move(fresh.archive.streamData[n]);
        }
    }
    updateChecksum(archive);
    updateDeclaredSize(archive);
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
Status checkDecodedLimit(const LevelArchive& archive, std::uint64_t limit) {
    const DecodedClaim claim = decodedClaim(archive, limit);
    if (claim.overStream >= 0) {
        return Error{.kind = ErrorKind::TooLarge,
                     .step = ErrorStep::Loading,
                     .stream = claim.overStream,
                     .expected = limit,
                     .actual = claim.recorded};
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
    if (entry >= entryCount(dictionary)) {
        return badIndex(ErrorStep::UsingDictionary, 2, "entry", entry, entryCount(dictionary));
    }
    if (slot >= kTileRefsPerEntry) {
        return badIndex(ErrorStep::UsingDictionary, 2, "slot", slot, kTileRefsPerEntry);
    }
    const std::optional<std::size_t> offset = slotOffset(dictionary, entry, slot);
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
    if (Status fits = checkDecodedLimit(archive, options.maxDecodedBytes); !fits) {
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
    Result<FreshStreams> fresh = encodeStreams(level, options);
    if (!fresh) {
        return std::move(fresh).error();
    }
    for (std::size_t n = 0; n < fresh->stamps.size(); ++n) {
        if (fresh->stamps[n]) {
            level.stamps[n] = fresh->stamps[n];
        }
    }
    adopt(level.archive, *fresh);
    return {};
}

Result<std::vector<std::uint8_t>> levelToBytes(const LoadedLevel& level,
                                               const EncodeOptions& options) {
    Result<FreshStreams> fresh = encodeStreams(level, options);
    if (!fresh) {
        return std::move(fresh).error();
    }
    // The streams kept are copied into a scratch archive, since the level's own must not change.
    return guardMemory(
        [&]() -> Result<std::vector<std::uint8_t>> {
            LevelArchive& out = fresh->archive;
            const LevelArchive& in = level.archive;
            out.opaqueA = in.opaqueA;
            out.opaqueB = in.opaqueB;
            out.opaqueC = in.opaqueC;
            out.opaqueD = in.opaqueD;
            out.opaqueE = in.opaqueE;
            out.version = in.version;
            for (std::size_t n = 0; n < kStreamCount; ++n) {
                if (!out.streamData[n]) {
                    out.streams[n] = in.streams[n];
                    ByteBuffer copy =
                        detail::ByteBufferAccess::uninitialised(in.streamData[n]->size());
                    std::ranges::copy(*in.streamData[n], copy.begin());
                    out.streamData[n] = std::move(copy);
                }
            }
            updateChecksum(out);
            updateDeclaredSize(out);
            return serializeLevel(out);
        },
        ErrorStep::Writing);
}

void releaseLevel(LoadedLevel& level) {
    level.dictionary = {};
    level.events.reset();
    level.info.reset();
    level.stamps = {};
    releaseStreams(level.archive);
}

}  // namespace levelkit
