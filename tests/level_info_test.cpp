/*
 * Checks parsing and storing of stream 0 of a level archive, the level information record, in the
 * two layouts that the archive version selects. Each test builds a decoded record with the level
 * builder and compresses it into an in-memory archive. It parses the record with decodeLevelInfo,
 * stores it back with encodeLevelInfo, and compares the stored stream, decoded by the builder's
 * own zlib call, byte for byte with the input. Copying, moving and releasing a record are checked
 * by whether the record can still be stored. Short or corrupt streams are checked by the error
 * kind and step they fail with.
 */
#include <levelkit/content/level_info.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

using levelgen::Bytes;
using testsupport::failsWith;

// An archive in memory whose stream 0 decodes to `decoded`; the other streams play no part here.
levelkit::LevelArchive archiveWithInfo(std::uint16_t version, const Bytes& decoded) {
    levelkit::LevelArchive archive;
    archive.version = version;
    const Bytes compressed = levelgen::compress(decoded);
    // The entry holds the compressed length first and the decoded length second; storedInfo reads
    // the second back as the size to decompress to.
    archive.streams[0] = {static_cast<std::uint32_t>(compressed.size()),
                          static_cast<std::uint32_t>(decoded.size())};
    archive.streamData[0] = std::move(*levelkit::ByteBuffer::copyOf(compressed));
    return archive;
}

// Stream 0 of `archive` as decoded by the builder's own zlib call, not by the library.
Bytes storedInfo(const levelkit::LevelArchive& archive) {
    // A failed decompression gives an empty vector, which differs from every expected record, so
    // the comparison fails rather than the test stopping.
    return levelgen::decompress(testsupport::bytesOf(*archive.streamData[0]),
                                archive.streams[0].uncompressedSize)
        .value_or(Bytes{});
}

// The record in `archive`'s stream 0; it must decode and parse.
levelkit::LevelInfo infoOf(const levelkit::LevelArchive& archive) {
    levelkit::Result<levelkit::LevelInfo> info = levelkit::decodeLevelInfo(archive);
    // On a failed parse the error is reported and a default record is returned, so the calling
    // test goes on and fails at its next expectations.
    if (!info) {
        ADD_FAILURE() << testing::PrintToString(info.error());
        return {};
    }
    return std::move(*info);
}

// Random opaque bytes everywhere, a few animation records in use and a map size, so that a field
// at a wrong offset or width shows as a changed byte or a wrong value.
levelgen::InfoParts sampleInfo(std::uint16_t version) {
    levelgen::InfoParts parts;
    parts.version = version;
    parts.animCount = 3;
    // Every byte of these two words differs, so a field read with the wrong byte order or width
    // gives a different number.
    parts.eventWidth = 0x01020304;
    parts.eventHeight = 0x0A0B0C0D;
    // The seed differs per version, so the two layouts are filled with different opaque bytes.
    parts.opaqueSeed = 0x5EED + version;
    levelgen::AnimPart first;
    // The count is 4 but five frames are set: the fifth lies beyond the count and shows that all
    // frame slots are parsed and stored, not only the counted ones.
    first.frameCount = 4;
    first.frames = {0x1234, 0xF001, 7, 8, 0xBEEF};
    levelgen::AnimPart second;
    // The whole frame array is filled, with the slot at index 63 distinct, to catch an off-by-one
    // at the record's end.
    second.frameCount = 64;
    second.frames.fill(0x0ABC);
    second.frames[63] = 0xFFFF;
    parts.animations = {first, second};
    return parts;
}

// One row per version: the decoded size of its layout, its number of tile entries, and its number
// of animation records.
struct LayoutCase {
    std::uint16_t version;
    std::size_t infoSize;
    std::size_t tileCount;
    std::size_t animationCount;
};

// Only 0x203 selects the large layout; a wrong choice would fail the parse (too short) or store a
// stream of the other length.
const LayoutCase kLayoutCases[] = {
    {0x203, 73069, 4096, 256},
    {0x202, 34029, 1024, 128},
    {0x0000, 34029, 1024, 128},
    {0xFFFF, 34029, 1024, 128},
};

TEST(LevelInfo, ParseThenStoreGivesBackTheSameBytesInEitherLayout) {
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        const Bytes original = levelgen::makeLevelInfo(sampleInfo(c.version));
        ASSERT_EQ(original.size(), c.infoSize);
        levelkit::LevelArchive archive = archiveWithInfo(c.version, original);

        levelkit::LevelInfo info = infoOf(archive);
        EXPECT_EQ(info.animCount, 3);
        EXPECT_EQ(info.layerWidth[levelkit::kEventLayer], 0x01020304u);
        EXPECT_EQ(info.layerHeight[levelkit::kEventLayer], 0x0A0B0C0Du);
        EXPECT_EQ(info.animations[0].frameCount, 4);
        EXPECT_EQ(info.animations[0].frames[1], 0xF001);
        EXPECT_EQ(info.animations[0].frames[4], 0xBEEF);  // beyond frameCount, still parsed
        EXPECT_EQ(info.animations[1].frames[63], 0xFFFF);
        EXPECT_EQ(info.tileWords.size(), c.tileCount);
        EXPECT_EQ(info.tileBytes3.size(), c.tileCount);

        // A slot beyond the layout's records is neither read nor written.
        if (c.animationCount < levelkit::kMaxAnimations) {
            // A slot past the layout's records stays at its default after parsing, and the edits
            // made to it here must not reach the stored bytes, as the comparison after the store
            // shows.
            EXPECT_EQ(info.animations[c.animationCount].frameCount, 0);
            info.animations[c.animationCount].frameCount = 9;
            info.animations[c.animationCount].frames[0] = 0x7777;
        }

        // The record is stored into stream 0 of the same archive; since nothing inside the layout
        // changed, the decoded length must equal the layout's size and the bytes must equal the
        // original.
        ASSERT_TRUE(levelkit::encodeLevelInfo(info, archive));
        EXPECT_EQ(archive.streams[0].uncompressedSize, c.infoSize);
        EXPECT_TRUE(storedInfo(archive) == original);

        // A released record cannot be stored.
        levelkit::releaseLevelInfo(info);
        // Releasing an already released record must leave it as the first release did.
        levelkit::releaseLevelInfo(info);
        EXPECT_TRUE(info.tileWords.empty() && info.tileBytes1.empty() && info.tileBytes2.empty() &&
                    info.tileBytes3.empty());
        // Storing a released record fails as Misuse in the Encoding step and leaves stream 0 as it
        // was.
        EXPECT_TRUE(failsWith(levelkit::encodeLevelInfo(info, archive),
                              {levelkit::ErrorKind::Misuse, 0, levelkit::ErrorStep::Encoding}));
        EXPECT_TRUE(storedInfo(archive) == original);
    }
}

TEST(LevelInfo, StoreWritesChangedFieldsAtTheirOffsets) {
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        const Bytes original = levelgen::makeLevelInfo(sampleInfo(c.version));
        levelkit::LevelArchive archive = archiveWithInfo(c.version, original);
        levelkit::LevelInfo info = infoOf(archive);

        // There are three edits: a 16-bit field, a frame of record 1, and the count of the
        // layout's last record, whose index depends on the version.
        info.animCount = 0x0102;
        info.animations[1].frames[2] = 0x4321;
        info.animations[c.animationCount - 1].frameCount = 17;
        ASSERT_TRUE(levelkit::encodeLevelInfo(info, archive));

        Bytes expected = original;
        levelgen::putLE(expected, levelgen::kAnimCountOffset, 2, 0x0102);
        // A record's count byte sits at offset 8 and its 2-byte frames start at 9, so frames[2] of
        // record 1 lies at animRecordOffset(version, 1) + 13.
        levelgen::putLE(expected, levelgen::animRecordOffset(c.version, 1) + 9 + 2 * 2, 2, 0x4321);
        expected.at(levelgen::animRecordOffset(c.version, c.animationCount - 1) + 8) = 17;
        EXPECT_TRUE(storedInfo(archive) == expected);
    }
}

// The record keeps its large blocks on the heap: a copy must own its own, and a move hands them
// over, leaving a record that cannot be stored.
TEST(LevelInfo, CopiesAreDeepAndMovesHandTheBlocksOver) {
    const Bytes original = levelgen::makeLevelInfo(sampleInfo(levelgen::kLargeVersion));
    levelkit::LevelArchive archive = archiveWithInfo(levelgen::kLargeVersion, original);
    levelkit::LevelInfo info = infoOf(archive);

    levelkit::LevelInfo copy = info;
    // The edits touch each heap-held part: both opaque blocks, an animation frame and the last
    // byte of the trailing block. A shallow copy would therefore change what info stores.
    copy.opaqueMiddle[0] ^= 0xFF;
    copy.opaqueTail[0] ^= 0xFF;
    copy.animations[1].frames[2] = 0x4321;
    copy.trailingBlock[levelkit::kTrailingBlockSize - 1] ^= 0xFF;
    ASSERT_TRUE(levelkit::encodeLevelInfo(info, archive));
    EXPECT_TRUE(storedInfo(archive) == original);
    ASSERT_TRUE(levelkit::encodeLevelInfo(copy, archive));
    const Bytes edited = storedInfo(archive);
    EXPECT_NE(edited, original);

    // After copy-assignment, the later edit to copy must not reach info, and the moved-to record
    // must store what copy stored before that edit.
    info = copy;
    copy.animations[1].frames[2] = 0;
    levelkit::LevelInfo moved = std::move(info);
    ASSERT_TRUE(levelkit::encodeLevelInfo(moved, archive));
    EXPECT_TRUE(storedInfo(archive) == edited);
    EXPECT_TRUE(failsWith(levelkit::encodeLevelInfo(info, archive),
                          {levelkit::ErrorKind::Misuse, 0, levelkit::ErrorStep::Encoding}));
    EXPECT_TRUE(storedInfo(archive) == edited);
}

TEST(LevelInfo, LongerStreamIsStoredBackAtTheLayoutLength) {
    for (const std::uint16_t version : {levelgen::kSmallVersion, levelgen::kLargeVersion}) {
        SCOPED_TRACE("version " + std::to_string(version));
        const Bytes fixed = levelgen::makeLevelInfo(sampleInfo(version));
        Bytes longer = fixed;
        // The 100 bytes past the layout's end are accepted on parse and dropped on store.
        const Bytes extra = levelgen::pseudoRandomBytes(100, 3);
        longer.insert(longer.end(), extra.begin(), extra.end());
        levelkit::LevelArchive archive = archiveWithInfo(version, longer);

        const levelkit::LevelInfo info = infoOf(archive);
        ASSERT_TRUE(levelkit::encodeLevelInfo(info, archive));
        EXPECT_EQ(archive.streams[0].uncompressedSize, fixed.size());
        EXPECT_TRUE(storedInfo(archive) == fixed);
    }
}

TEST(LevelInfo, ShorterStreamFails) {
    struct Case {
        std::uint16_t version;
        std::size_t decodedSize;
        const char* message;
    };
    const Case cases[] = {
        {levelgen::kSmallVersion, 34028,
         "Stream 0 decodes to 34028 bytes, fewer than the 34029 of its layout!"},
        // A small-layout stream in a level whose version claims the large layout.
        {levelgen::kLargeVersion, 34029,
         "Stream 0 decodes to 34029 bytes, fewer than the 73069 of its layout!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        // Both cases cut a small-layout record, so the second one is a full 34029-byte small
        // record read under the large version.
        Bytes decoded = levelgen::makeLevelInfo(sampleInfo(levelgen::kSmallVersion));
        decoded.resize(c.decodedSize);
        const levelkit::LevelArchive archive = archiveWithInfo(c.version, decoded);
        EXPECT_TRUE(
            failsWith(levelkit::decodeLevelInfo(archive),
                      {levelkit::ErrorKind::InfoTooShort, 0, levelkit::ErrorStep::ParsingInfo}));
    }
}

TEST(LevelInfo, UndecodableStreamGivesBothLines) {
    const Bytes compressed = levelgen::compress(Bytes(34029, 0));
    levelkit::LevelArchive archive;
    // Only the first half of the compressed bytes is kept, with the entry's length to match, so
    // inflation ends early while the decoded length still claims 34029 bytes.
    archive.streams[0] = {static_cast<std::uint32_t>(compressed.size() / 2), 34029};
    archive.streamData[0] = std::move(
        *levelkit::ByteBuffer::copyOf(std::span(compressed).first(compressed.size() / 2)));
    EXPECT_TRUE(
        failsWith(levelkit::decodeLevelInfo(archive),
                  {levelkit::ErrorKind::StreamCorrupt, 0, levelkit::ErrorStep::DecodingStream}));
}

}  // namespace
