#include <levelkit/level/loaded_level.hpp>

#include <algorithm>
#include <span>

#include "base/errors.hpp"

namespace levelkit {
namespace {

constexpr const char* kCompressingStream1 = "An error occurred while compressing stream 1!";
constexpr const char* kCompressing = "An error occurred while compressing!";

// True when `decoded` is no longer what stream `n` of the archive decodes to (or, for a `prefix`,
// no longer its first bytes); a stream that does not decode counts as changed. Decoding again costs
// time but keeps no second copy of a stream for the whole life of the level.
bool changedFrom(const LevelArchive& archive, int n, std::span<const std::uint8_t> decoded,
                 bool prefix = false) {
    const Result<ByteBuffer> original = decompressStream(archive, n);
    if (!original || original->size() < decoded.size() ||
        (!prefix && original->size() != decoded.size())) {
        return true;
    }
    return !std::equal(decoded.begin(), decoded.end(), original->begin());
}

// The event map is compressed back under its width x height x 4 bytes, which only the level
// information knows and the decoded map must hold.
Status encodeEvents(LoadedLevel& level, EncodeMode mode) {
    if (mode == EncodeMode::WhenChanged && !changedFrom(level.archive, 1, *level.events)) {
        return {};
    }
    if (!level.info) {
        return withLine(
            makeError(ErrorKind::Misuse,
                      "The event map cannot be saved without the level information!", 1),
            kCompressingStream1);
    }
    const std::uint64_t size =
        eventMapSize(level.info->layerWidth[kEventLayer], level.info->layerHeight[kEventLayer]);
    if (size > level.events->size()) {
        return withLine(
            makeError(ErrorKind::EventMapTooShort,
                      formatText("The event map holds %zu bytes, fewer than the %llu it must be "
                                 "saved with!",
                                 level.events->size(), static_cast<unsigned long long>(size)),
                      1),
            kCompressingStream1);
    }
    const std::span<const std::uint8_t> map = level.events->span().first(size);
    if (Status compressed = compressStream(level.archive, 1, map); !compressed) {
        return withLine(std::move(compressed).error(), kCompressingStream1);
    }
    return {};
}

Status encodeInfo(LoadedLevel& level, EncodeMode mode) {
    if (mode == EncodeMode::WhenChanged) {
        Result<std::vector<std::uint8_t>> stored =
            storeLevelInfo(*level.info, layoutFor(level.archive.version));
        if (!stored) {
            return std::move(stored).error();
        }
        if (!changedFrom(level.archive, 0, *stored, true)) {
            return {};
        }
    }
    return encodeLevelInfo(*level.info, level.archive);
}

Status encodeDictionary(LoadedLevel& level, EncodeMode mode) {
    if (mode == EncodeMode::WhenChanged &&
        !changedFrom(level.archive, 2, *level.dictionary.entries)) {
        return {};
    }
    const std::size_t size = std::size_t{level.dictionary.entryCount} * kDictionaryEntrySize;
    const std::span<const std::uint8_t> entries =
        level.dictionary.entries->span().first(std::min(size, level.dictionary.entries->size()));
    if (Status compressed = compressStream(level.archive, 2, entries); !compressed) {
        return withLine(std::move(compressed).error(), kCompressing);
    }
    return {};
}

}  // namespace

Result<TileDictionary> decodeDictionary(const LevelArchive& archive) {
    Result<ByteBuffer> decoded = decompressStream(archive, 2);
    if (!decoded) {
        return withLine(std::move(decoded).error(), "An error occurred while uncompressing!");
    }
    TileDictionary dictionary;
    dictionary.entryCount = static_cast<std::uint32_t>(decoded->size() / kDictionaryEntrySize);
    dictionary.entries = std::move(*decoded);
    return dictionary;
}

Result<LoadedLevel> loadLevel(LevelArchive archive, unsigned flags) {
    LoadedLevel level;
    level.archive = std::move(archive);
    if (flags & LoadInfo) {
        Result<LevelInfo> info = decodeLevelInfo(level.archive);
        if (!info) {
            return std::move(info).error();
        }
        level.info = std::move(*info);
    }
    if (flags & LoadEvents) {
        Result<ByteBuffer> events = decompressStream(level.archive, 1);
        if (!events) {
            return withLine(std::move(events).error(),
                            "An error occurred while uncompressing stream 1!");
        }
        level.events = std::move(*events);
    }
    if (flags & LoadDictionary) {
        Result<TileDictionary> dictionary = decodeDictionary(level.archive);
        if (!dictionary) {
            return std::move(dictionary).error();
        }
        level.dictionary = std::move(*dictionary);
    }
    return level;
}

Result<EventMapView> eventMapOf(const LoadedLevel& level) {
    if (!level.info || !level.events) {
        return makeError(ErrorKind::Misuse,
                         "The event map cannot be read without the level information!", 1);
    }
    return makeEventMapView(*level.events, level.info->layerWidth[kEventLayer],
                            level.info->layerHeight[kEventLayer]);
}

Status encodeLevel(LoadedLevel& level, EncodeMode mode) {
    if (Status held = checkStreamsHeld(level.archive); !held) {
        return held;
    }
    if (level.info) {
        if (Status encoded = encodeInfo(level, mode); !encoded) {
            return encoded;
        }
    }
    if (level.events) {
        if (Status encoded = encodeEvents(level, mode); !encoded) {
            return encoded;
        }
    }
    if (level.dictionary.entries) {
        if (Status encoded = encodeDictionary(level, mode); !encoded) {
            return encoded;
        }
    }
    updateChecksum(level.archive);
    updateDeclaredSize(level.archive);
    return {};
}

Result<std::vector<std::uint8_t>> levelToBytes(LoadedLevel& level, EncodeMode mode) {
    if (Status encoded = encodeLevel(level, mode); !encoded) {
        return std::move(encoded).error();
    }
    return serializeLevel(level.archive);
}

void releaseLevel(LoadedLevel& level) {
    level.dictionary = {};
    level.events.reset();
    level.info.reset();
    releaseStreams(level.archive);
}

}  // namespace levelkit
