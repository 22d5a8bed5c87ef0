/*
 * Converts the level-info record between decoded stream-0 bytes and a LevelInfo. One template,
 * given a reader or a writer, walks every field at its offset, so parsing and storing always agree
 * on the layout. Parsing checks the size and sizes the per-tile arrays before reading. Storing
 * checks that every block is present and then writes into a zero-filled buffer of infoSize bytes.
 * The decode and encode functions add decompression or compression of stream 0, and each
 * allocating step runs under guardMemory so that running out of memory comes back as an error.
 */
#include <levelkit/content/level_info.hpp>

#include "archive/bytes.hpp"
#include "base/errors.hpp"

namespace levelkit {
namespace {

// The record layout, once for both directions. The per-tile arrays must already hold T entries.
template <class Io, class Info>
void transferLevelInfo(Io& io, Info& info, const Layout& layout) {
    // The per-tile arrays follow kTileWordsOffset back to back, with 4 bytes for each word and 1
    // byte for each entry of the three byte arrays. With 100 tiles, the byte arrays start 400, 500
    // and 600 bytes in, and the animations start 700 bytes in.
    const std::size_t tiles = layout.tileCount;
    transfer(io, 0, info.opaqueHead);
    transfer(io, kAnimCountOffset, info.animCount);
    transfer(io, kOpaqueMiddleOffset, info.opaqueMiddle);
    transfer(io, kLayerWidthOffset, info.layerWidth);
    transfer(io, kOpaqueLayerOffset, info.opaqueLayer);
    transfer(io, kLayerHeightOffset, info.layerHeight);
    transfer(io, kOpaqueTailOffset, info.opaqueTail);
    transfer(io, kTileWordsOffset, info.tileWords);
    transfer(io, kTileWordsOffset + 4 * tiles, info.tileBytes1);
    transfer(io, kTileWordsOffset + 5 * tiles, info.tileBytes2);
    transfer(io, kTileWordsOffset + 6 * tiles, info.tileBytes3);
    const std::size_t animations = kTileWordsOffset + 7 * tiles;
    for (std::size_t a = 0; a < layout.animationCount; ++a) {
        auto& record = info.animations[a];
        // Animation records are kAnimRecordSize bytes apart, and the trailing block starts right
        // after the last record.
        const std::size_t at = animations + a * kAnimRecordSize;
        transfer(io, at, record.opaqueWords);
        transfer(io, at + 6, record.opaqueBytes);
        transfer(io, at + kAnimFrameCountOffset, record.frameCount);
        transfer(io, at + kAnimFramesOffset, record.frames);
    }
    transfer(io, animations + layout.animationCount * kAnimRecordSize, info.trailingBlock);
}

// Whether every block the layout needs is there: the per-tile arrays at T entries, and the heap
// blocks, which a move takes away.
bool holdsRecord(const LevelInfo& info, std::size_t tiles) {
    return info.tileWords.size() == tiles && info.tileBytes1.size() == tiles &&
           info.tileBytes2.size() == tiles && info.tileBytes3.size() == tiles &&
           !info.opaqueMiddle.empty() && !info.opaqueTail.empty() && !info.animations.empty() &&
           !info.trailingBlock.empty();
}

}  // namespace

Result<LevelInfo> parseLevelInfo(std::span<const std::uint8_t> decoded, const Layout& layout) {
    // A shorter stream is rejected before anything is allocated. Any bytes past infoSize are
    // ignored.
    if (decoded.size() < layout.infoSize) {
        return Error{.kind = ErrorKind::InfoTooShort,
                     .step = ErrorStep::ParsingInfo,
                     .stream = 0,
                     .expected = layout.infoSize,
                     .actual = decoded.size()};
    }
    return guardMemory(
        [&]() -> Result<LevelInfo> {
            LevelInfo info;
            // transferLevelInfo reads into entries that already exist, so each array is given T
            // zeroed entries first.
            info.tileWords.assign(layout.tileCount, 0);
            info.tileBytes1.assign(layout.tileCount, 0);
            info.tileBytes2.assign(layout.tileCount, 0);
            info.tileBytes3.assign(layout.tileCount, 0);
            ByteReader reader{decoded};
            transferLevelInfo(reader, info, layout);
            return info;
        },
        ErrorStep::ParsingInfo, 0);
}

Result<LevelInfo> decodeLevelInfo(const LevelArchive& archive) {
    Result<ByteBuffer> decoded = decompressStream(archive, 0);
    if (!decoded) {
        return std::move(decoded).error();
    }
    // The record layout is chosen by the archive's version.
    return parseLevelInfo(*decoded, layoutFor(archive.version));
}

Result<std::vector<std::uint8_t>> storeLevelInfo(const LevelInfo& info, const Layout& layout) {
    // The check runs before any allocation, so a LevelInfo with arrays of the wrong length, or
    // missing blocks, is reported as misuse.
    if (!holdsRecord(info, layout.tileCount)) {
        return Error{.kind = ErrorKind::Misuse, .step = ErrorStep::Encoding, .stream = 0};
    }
    return guardMemory(
        [&]() -> Result<std::vector<std::uint8_t>> {
            // The buffer starts zero-filled, so any byte the layout does not write stays 0.
            std::vector<std::uint8_t> stream(layout.infoSize, 0);
            ByteWriter writer{stream};
            transferLevelInfo(writer, info, layout);
            return stream;
        },
        ErrorStep::Encoding, 0);
}

Status encodeLevelInfo(const LevelInfo& info, LevelArchive& archive, int compressionLevel) {
    Result<std::vector<std::uint8_t>> stream = storeLevelInfo(info, layoutFor(archive.version));
    if (!stream) {
        return std::move(stream).error();
    }
    return compressStream(archive, 0, *stream, compressionLevel);
}

// Only the per-tile arrays are emptied, and the other blocks are kept. Unless the layout has no
// tiles, storeLevelInfo then rejects this info.
void releaseLevelInfo(LevelInfo& info) {
    info.tileWords = {};
    info.tileBytes1 = {};
    info.tileBytes2 = {};
    info.tileBytes3 = {};
}

}  // namespace levelkit
