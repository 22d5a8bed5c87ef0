/*
 * Tests the level archive API by building level files byte by byte with the levelgen builder,
 * parsing them with parseLevel or readLevelFile, and comparing the resulting LevelArchive with the
 * parts that produced it. Each test starts from sampleLevel and changes one thing: the checksum, a
 * recorded size, a stream's compressed bytes, or where the file is cut. It then checks either the
 * round-tripped bytes or the exact ErrorKind, slot number and ErrorStep of the failure. Operations
 * that fail are also compared with an untouched copy through sameArchive, so a failure must leave
 * the archive unchanged.
 */
#include <levelkit/archive/level_archive.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include <levelkit/level/level_file.hpp>

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

using levelkit::ErrorKind;
using levelkit::LevelArchive;
using testsupport::bytesOf;
using testsupport::failsWith;
using testsupport::parsedLevel;
using testsupport::sameArchive;

// Copies the bytes from offset to the end. The caller keeps offset at most bytes.size(); here it
// is the header size of a written file, so the result is the part the checksum covers.
levelgen::Bytes tailFrom(const levelgen::Bytes& bytes, std::size_t offset) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end()};
}

// Through the file wrappers, since the file is what must come out right: read, recompute, write.
TEST(LevelArchive, RewriteKeepsHeaderAndStreamsAndFixesChecksumSizeAndTail) {
    // Two nearby values plus both extremes of the 16-bit field, so the version must pass through
    // read and write unchanged whatever its value.
    for (const std::uint16_t version : {0x203, 0x202, 0x0, 0xFFFF}) {
        SCOPED_TRACE(version);
        testsupport::ScratchDir dir;
        levelgen::LevelParts parts = levelgen::sampleLevel(version);
        // A wrong checksum, a wrong declared size and 37 trailing bytes give the rewrite three
        // things to correct; none of them may survive into the written file.
        parts.checksum = 1;
        parts.declaredSize = 2;
        parts.trailing = levelgen::pseudoRandomBytes(37, 5);
        const std::string path = dir.file("a.lvl");
        levelgen::writeFile(path, levelgen::buildLevel(parts));

        levelkit::Result<LevelArchive> archive = levelkit::readLevelFile(path);
        ASSERT_TRUE(testsupport::succeeded(archive));
        EXPECT_EQ(archive->version, version);
        // The checksum is recomputed before the declared size; the checks below only require that
        // both match the file that gets written.
        levelkit::updateChecksum(*archive);
        levelkit::updateDeclaredSize(*archive);
        ASSERT_TRUE(levelkit::writeLevelFile(*archive, path));

        const levelgen::Bytes written = levelgen::readFile(path);
        // The checksum covers every byte after the header, so trailing bytes that survived the
        // rewrite would change it.
        EXPECT_EQ(archive->checksum, levelgen::crc32Of(tailFrom(written, levelgen::kHeaderSize)));
        EXPECT_EQ(archive->declaredSize, written.size());
        EXPECT_EQ(written, *levelkit::serializeLevel(*archive));
        // Clearing the forced values and the tail makes buildLevel produce the correct file, so
        // the rewrite must equal it byte for byte, which shows the header and streams were kept.
        parts.checksum.reset();
        parts.declaredSize.reset();
        parts.trailing.clear();
        EXPECT_EQ(written, levelgen::buildLevel(parts));
    }
}

TEST(LevelArchive, ChecksumCoversTheJoinedStreamsWhereverTheyAreCut) {
    // The reference CRC is the standard one.
    EXPECT_EQ(levelgen::crc32Of({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xCBF43926u);

    // One 400-byte block is split into the four streams in different ways; the checksum must
    // depend only on the joined bytes, not on where the boundaries fall.
    const levelgen::Bytes joined = levelgen::pseudoRandomBytes(400, 9);
    // Sizes of streams 0 to 2; stream 3 takes the rest. An empty stream adds nothing.
    const std::vector<std::array<std::size_t, 3>> cuts = {
        {100, 100, 100}, {1, 398, 0}, {0, 0, 0}, {250, 0, 150}};
    for (const auto& cut : cuts) {
        SCOPED_TRACE(testing::Message() << cut[0] << "/" << cut[1] << "/" << cut[2]);
        levelgen::LevelParts parts;
        std::size_t at = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // For cut {1, 398, 0}, stream 3 gets 400 - 399 = 1 byte; for {0, 0, 0} it gets all
            // 400.
            const std::size_t size = i < 3 ? cut[i] : joined.size() - at;
            parts.streams[i].compressed =
                levelgen::Bytes(joined.begin() + static_cast<std::ptrdiff_t>(at),
                                joined.begin() + static_cast<std::ptrdiff_t>(at + size));
            at += size;
        }
        // A fixed checksum that updateChecksum must replace with the CRC of the joined bytes.
        parts.checksum = 0;
        LevelArchive archive = parsedLevel(levelgen::buildLevel(parts));
        levelkit::updateChecksum(archive);
        levelkit::updateDeclaredSize(archive);
        EXPECT_EQ(archive.checksum, levelgen::crc32Of(joined));
        // The declared size counts the header and the streams only, so every cut gives the header
        // size plus 400.
        EXPECT_EQ(archive.declaredSize, levelgen::kHeaderSize + joined.size());
    }
}

// Streams 0 to 3 address their slots; any other number is misuse that changes nothing, never
// another slot.
TEST(LevelArchive, StreamNumbersAddressTheirSlotsAndNothingElse) {
    const levelgen::Bytes file =
        levelgen::buildLevel(levelgen::sampleLevel(levelgen::kSmallVersion));
    // Numbers past both ends, including the int extremes, so neither a wrap nor a cast to an
    // unsigned index may reach slots 0 to 3.
    for (const int n : {4, 7, -1, -3, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(n);
        LevelArchive archive = parsedLevel(file);
        // When the number names no stream, the error carries -1 in place of a slot.
        EXPECT_TRUE(failsWith(levelkit::compressStream(archive, n, levelgen::Bytes{1, 2}),
                              {ErrorKind::Misuse, -1, levelkit::ErrorStep::Compressing}));
        // A fresh parse of the same file is the reference, so a write to any slot would show up
        // here.
        EXPECT_TRUE(sameArchive(archive, parsedLevel(file)));
        EXPECT_TRUE(failsWith(levelkit::decompressStream(archive, n),
                              {ErrorKind::Misuse, -1, levelkit::ErrorStep::DecodingStream}));
    }
    for (const int n : {0, 1, 2, 3}) {
        const auto slot = static_cast<std::size_t>(n);
        SCOPED_TRACE(n);
        LevelArchive archive = parsedLevel(file);
        // A second parse is kept untouched to compare the other three slots against.
        const LevelArchive before = parsedLevel(file);
        const levelgen::Bytes data = levelgen::pseudoRandomBytes(50, 77);
        ASSERT_TRUE(levelkit::compressStream(archive, n, data));
        EXPECT_EQ(archive.streams[slot].uncompressedSize, 50u);
        // The stored bytes must be exactly what levelgen::compress makes of the data, and the
        // recorded compressed size must follow them.
        EXPECT_EQ(bytesOf(*archive.streamData[slot]), levelgen::compress(data));
        EXPECT_EQ(archive.streams[slot].compressedSize, archive.streamData[slot]->size());
        for (std::size_t other = 0; other < 4; ++other) {
            if (other != slot) {
                EXPECT_EQ(bytesOf(*archive.streamData[other]), bytesOf(*before.streamData[other]))
                    << other;
            }
        }
        const levelkit::Result<levelkit::ByteBuffer> decoded =
            levelkit::decompressStream(archive, n);
        ASSERT_TRUE(testsupport::succeeded(decoded));
        EXPECT_EQ(bytesOf(*decoded), data);

        // A size recorded too small makes the decode fail; the error names the slot.
        archive.streams[slot].uncompressedSize = 49;
        EXPECT_TRUE(failsWith(levelkit::decompressStream(archive, n),
                              {ErrorKind::StreamOverrun, static_cast<int>(slot),
                               levelkit::ErrorStep::DecodingStream}));
    }
}

TEST(LevelArchive, CompressingNothingIsRefusedAndKeepsTheSlot) {
    const levelgen::LevelParts parts = levelgen::sampleLevel(levelgen::kSmallVersion);
    LevelArchive archive = parsedLevel(levelgen::buildLevel(parts));
    const LevelArchive before = testsupport::copyOf(archive);
    // Only slot 2 is tried, and the error carries that slot number.
    for (const int n : {2}) {
        EXPECT_TRUE(failsWith(levelkit::compressStream(archive, n, {}),
                              {ErrorKind::EmptyInput, 2, levelkit::ErrorStep::Compressing}));
        EXPECT_TRUE(sameArchive(archive, before));
    }
    // After the refused call, the original stream still decodes to its sample contents.
    const levelkit::Result<levelkit::ByteBuffer> decoded = levelkit::decompressStream(archive, 2);
    ASSERT_TRUE(testsupport::succeeded(decoded));
    EXPECT_EQ(bytesOf(*decoded), parts.streams[2].decoded);
}

TEST(LevelArchive, DecodeTakesTheRealLengthWithinTheRecordedSize) {
    const levelgen::LevelParts sample = levelgen::sampleLevel(levelgen::kSmallVersion);
    const levelgen::Bytes& truth = sample.streams[1].decoded;
    const auto real = static_cast<std::uint32_t>(truth.size());
    struct Case {
        std::uint32_t recorded;
        bool decodes;
    };
    // A huge recorded size must cost memory only for what really decodes.
    const std::vector<Case> table = {
        {real, true}, {real + 1, true}, {0xFFFFFFFFu, true}, {real - 1, false}, {0, false}};
    // real and real + 1 leave room for the data, and 0xFFFFFFFF is the largest value a uint32
    // holds; real - 1 and 0 are too small, so they overrun.
    for (const Case& c : table) {
        SCOPED_TRACE(c.recorded);
        levelgen::LevelParts parts = sample;
        parts.streams[1].recordedUncompressedSize = c.recorded;
        const LevelArchive archive = parsedLevel(levelgen::buildLevel(parts));
        const LevelArchive before = testsupport::copyOf(archive);
        const levelkit::Result<levelkit::ByteBuffer> decoded =
            levelkit::decompressStream(archive, 1);
        if (c.decodes) {
            ASSERT_TRUE(testsupport::succeeded(decoded));
            EXPECT_EQ(bytesOf(*decoded), truth);
        } else {
            EXPECT_TRUE(failsWith(
                decoded, {ErrorKind::StreamOverrun, 1, levelkit::ErrorStep::DecodingStream}));
        }
        // Decoding reads the archive without changing it, whether it succeeds or fails.
        EXPECT_TRUE(sameArchive(archive, before));
    }
}

TEST(LevelArchive, DamagedStreamsFailToDecodeAndChangeNothing) {
    const levelgen::LevelParts sample = levelgen::sampleLevel(levelgen::kSmallVersion);
    const levelgen::Bytes good = levelgen::compress(sample.streams[3].decoded);
    levelgen::Bytes flipped = good;
    // XOR with 0x55 changes one middle byte, so the damaged stream differs from good in exactly
    // one position.
    flipped[flipped.size() / 2] ^= 0x55;
    const std::vector<std::pair<const char*, levelgen::Bytes>> table = {
        {"no bytes at all", {}},
        {"not zlib", levelgen::pseudoRandomBytes(64, 4)},
        {"cut short", levelgen::Bytes(good.begin(), good.end() - 5)},
        {"a flipped byte", flipped},
    };
    // Every kind of damage maps to StreamCorrupt on slot 3, even an empty stream, whereas
    // compressing empty input gives EmptyInput.
    for (const auto& [name, compressed] : table) {
        SCOPED_TRACE(name);
        levelgen::LevelParts parts = sample;
        parts.streams[3].compressed = compressed;
        const LevelArchive archive = parsedLevel(levelgen::buildLevel(parts));
        const LevelArchive before = testsupport::copyOf(archive);
        EXPECT_TRUE(failsWith(levelkit::decompressStream(archive, 3),
                              {ErrorKind::StreamCorrupt, 3, levelkit::ErrorStep::DecodingStream}));
        EXPECT_TRUE(sameArchive(archive, before));
    }
}

// A ShortFile error naming `path`, the bytes it holds and the bytes its header and streams need.
testing::AssertionResult isShort(const levelkit::Result<LevelArchive>& result,
                                 const std::string& path, std::uint64_t holds,
                                 std::uint64_t needs) {
    // All five fields must match. On a mismatch the failure shows the error's own message, or
    // "succeeded" if parsing did not fail.
    if (!result.ok() && result.error().kind == ErrorKind::ShortFile &&
        result.error().step == levelkit::ErrorStep::ReadingFile && result.error().path == path &&
        result.error().actual == holds && result.error().expected == needs) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << (result.ok() ? "succeeded" : result.error().message());
}

TEST(LevelArchive, ShortLevelFailsToParse) {
    levelgen::LevelParts parts = levelgen::sampleLevel(levelgen::kSmallVersion);
    const levelgen::Bytes full = levelgen::buildLevel(parts);
    // End of stream 0: a cut here leaves the header and one whole stream but none of the rest.
    const std::size_t stream0End =
        levelgen::kHeaderSize + levelgen::compress(parts.streams[0].decoded).size();
    for (const std::size_t cut :
         {std::size_t{0}, std::size_t{1}, std::size_t{261}, std::size_t{262}, std::size_t{263},
          stream0End, full.size() - 1}) {
        SCOPED_TRACE(cut);
        const levelgen::Bytes bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        // A cut inside the header reports only the header size as needed. Once the header is
        // whole, the needed size comes from the recorded stream sizes, so cut 263 needs
        // full.size().
        const std::size_t needed =
            cut < levelgen::kHeaderSize ? levelgen::kHeaderSize : full.size();
        EXPECT_TRUE(isShort(levelkit::parseLevel(bytes, "name"), "name", cut, needed));
    }
}

// The file reader checks the length before it sizes any stream buffer: a size recorded far beyond
// the file is refused, not allocated.
TEST(LevelArchive, ShortFileFailsToReadBeforeAnythingIsAllocated) {
    testsupport::ScratchDir dir;
    levelgen::LevelParts parts = levelgen::sampleLevel(levelgen::kSmallVersion);
    const std::size_t full = levelgen::buildLevel(parts).size();
    // The largest uint32 as stream 3's compressed size, far beyond the end of the file.
    parts.streams[3].recordedCompressedSize = 0xFFFFFFFFu;
    const std::string path = dir.file("a.lvl");
    levelgen::writeFile(path, levelgen::buildLevel(parts));
    // The needed size is the real file size, minus stream 3's real compressed length, plus the
    // recorded 0xFFFFFFFF. It is computed in 64 bits so the sum does not wrap.
    const std::uint64_t needed =
        full - levelgen::compress(parts.streams[3].decoded).size() + 0xFFFFFFFFull;
    EXPECT_TRUE(isShort(levelkit::readLevelFile(path), path, full, needed));

    // A zero-filled file one byte short of the header fails before any field is read, and asks for
    // 262 bytes.
    levelgen::writeFile(path, levelgen::Bytes(261, 0));
    EXPECT_TRUE(isShort(levelkit::readLevelFile(path), path, 261, 262));
}

TEST(LevelArchive, MissingFileFailsToRead) {
    testsupport::ScratchDir dir;
    const std::string path = dir.file("missing.lvl");
    const levelkit::Result<LevelArchive> archive = levelkit::readLevelFile(path);
    EXPECT_TRUE(failsWith(archive, {ErrorKind::CannotOpen, -1, levelkit::ErrorStep::ReadingFile}));
    // The OS error is kept alongside the kind; opening a file that does not exist gives ENOENT.
    EXPECT_EQ(archive.error().systemError, ENOENT);
}

TEST(LevelArchive, WriteIntoAMissingFolderFailsWithTheReason) {
    testsupport::ScratchDir dir;
    const LevelArchive archive =
        parsedLevel(levelgen::buildLevel(levelgen::sampleLevel(levelgen::kLargeVersion)));
    // The folder "no" is never created inside the scratch directory, so opening the target fails
    // with ENOENT.
    const std::string path = dir.file("no/such.lvl");
    const levelkit::Status written = levelkit::writeLevelFile(archive, path);
    EXPECT_TRUE(failsWith(written, {ErrorKind::WriteFailed, -1, levelkit::ErrorStep::Writing}));
    EXPECT_EQ(written.error().systemError, ENOENT);
}

TEST(LevelArchive, ReleaseFreesEveryStreamAndKeepsTheSizes) {
    LevelArchive archive =
        parsedLevel(levelgen::buildLevel(levelgen::sampleLevel(levelgen::kLargeVersion)));
    const auto sizes = archive.streams;
    // Called twice: a second release on streams that are already freed must leave the same state
    // as the first.
    levelkit::releaseStreams(archive);
    levelkit::releaseStreams(archive);
    for (std::size_t i = 0; i < 4; ++i) {
        // Each slot's data is gone while its recorded compressed and uncompressed sizes stay as
        // parsed.
        EXPECT_FALSE(archive.streamData[i]) << i;
        EXPECT_EQ(archive.streams[i].compressedSize, sizes[i].compressedSize) << i;
        EXPECT_EQ(archive.streams[i].uncompressedSize, sizes[i].uncompressedSize) << i;
    }
}

}  // namespace
