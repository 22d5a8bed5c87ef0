#include <levelkit/level/loaded_level.hpp>

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

#include <levelkit/level/check.hpp>
#include <levelkit/level/level_file.hpp>

#include "level_builder.hpp"
#include "level_file_view.hpp"
#include "test_support.hpp"

namespace {

using levelgen::Bytes;
using levelkit::ErrorKind;
using testsupport::bytesOf;
using testsupport::failsWith;
using testsupport::LevelFileView;

// The sample level with every stream written as stored blocks, so that a stream the save compresses
// again comes out different and a stream it keeps comes out the same. Its checksum and declared
// size lie, so that a save has to recompute them.
levelgen::LevelParts storedSample(std::uint16_t version) {
    levelgen::LevelParts parts = levelgen::sampleLevel(version);
    for (levelgen::StreamPart& stream : parts.streams) {
        stream.compressed = testsupport::storedStream(stream.decoded);
    }
    parts.checksum = 0x12345678;
    parts.declaredSize = 99;
    return parts;
}

// `parts` as a correct writer stores them: true checksum and declared size.
Bytes honest(levelgen::LevelParts parts) {
    parts.checksum.reset();
    parts.declaredSize.reset();
    return levelgen::buildLevel(parts);
}

Bytes encoded(levelkit::LoadedLevel& level, levelkit::EncodeMode mode) {
    levelkit::Result<std::vector<std::uint8_t>> bytes =
        levelkit::levelToBytes(level, {.mode = mode});
    if (!bytes) {
        ADD_FAILURE() << testing::PrintToString(bytes.error());
        return {};
    }
    return std::move(*bytes);
}

TEST(LoadedLevel, FlagsDecodeOnlyTheirStreamsAndEncodeKeepsTheOthersByteForByte) {
    for (const std::uint16_t version : {levelgen::kSmallVersion, levelgen::kLargeVersion}) {
        for (unsigned flags = 0; flags < 8; ++flags) {
            SCOPED_TRACE("version " + std::to_string(version) + ", flags " + std::to_string(flags));
            const levelgen::LevelParts parts = storedSample(version);
            levelkit::LoadedLevel level =
                testsupport::loadedLevel(levelgen::buildLevel(parts), flags);
            ASSERT_EQ(level.info.has_value(), (flags & levelkit::LoadInfo) != 0);
            ASSERT_EQ(level.events.has_value(), (flags & levelkit::LoadEvents) != 0);
            ASSERT_EQ(level.dictionary.entries.has_value(),
                      (flags & levelkit::LoadDictionary) != 0);
            if (level.info) {
                EXPECT_EQ(level.info->animCount, 2);
                EXPECT_EQ(level.info->layerWidth[levelkit::kEventLayer], 16u);
            }
            if (level.events) {
                EXPECT_TRUE(bytesOf(*level.events) == parts.streams[1].decoded);
            }
            if (level.dictionary.entries) {
                EXPECT_TRUE(bytesOf(*level.dictionary.entries) == parts.streams[2].decoded);
                EXPECT_EQ(levelkit::entryCount(level.dictionary), 3u);
            }

            // Untouched, a level encoded where it changed keeps every stream as it was stored.
            EXPECT_TRUE(encoded(level, levelkit::EncodeMode::WhenChanged) == honest(parts));

            // The event map alone cannot be encoded again: its size is in the level information.
            if ((flags & levelkit::LoadEvents) != 0 && (flags & levelkit::LoadInfo) == 0) {
                EXPECT_EQ(levelkit::levelToBytes(level).error().kind, ErrorKind::Misuse);
                continue;
            }
            const Bytes file = encoded(level, levelkit::EncodeMode::Always);
            const LevelFileView saved = testsupport::viewLevel(file);
            EXPECT_EQ(saved.declaredSize, file.size());
            EXPECT_EQ(saved.checksum, levelgen::crc32Of(saved.body));
            for (std::size_t n = 0; n < 4; ++n) {
                SCOPED_TRACE("stream " + std::to_string(n));
                const bool decoded = n < 3 && (flags & (1u << n)) != 0;
                if (decoded) {
                    EXPECT_TRUE(saved.compressed[n] ==
                                levelgen::compress(parts.streams[n].decoded));
                } else {
                    EXPECT_TRUE(saved.compressed[n] == *parts.streams[n].compressed);
                }
                EXPECT_EQ(saved.uncompressedSize[n], parts.streams[n].decoded.size());
            }
            levelkit::releaseLevel(level);
            levelkit::releaseLevel(level);
            EXPECT_TRUE(!level.info && !level.events && !level.dictionary.entries);
            for (const auto& data : level.archive.streamData) {
                EXPECT_FALSE(data.has_value());
            }
        }
    }
}

// Encoded where changed, only the streams whose decoded bytes differ are compressed again.
TEST(LoadedLevel, EncodeWhenChangedCompressesOnlyTheChangedStreams) {
    const levelgen::LevelParts parts = storedSample(levelgen::kSmallVersion);
    levelkit::LoadedLevel level = testsupport::loadedLevel(levelgen::buildLevel(parts), 7);
    (*level.events)[0] ^= 1;
    level.info->animCount = 1;
    const LevelFileView saved =
        testsupport::viewLevel(encoded(level, levelkit::EncodeMode::WhenChanged));
    EXPECT_TRUE(saved.compressed[0] != *parts.streams[0].compressed);
    EXPECT_TRUE(saved.compressed[1] != *parts.streams[1].compressed);
    EXPECT_TRUE(saved.compressed[2] == *parts.streams[2].compressed);
    EXPECT_TRUE(saved.compressed[3] == *parts.streams[3].compressed);
    EXPECT_EQ(testsupport::decodedStream(saved, 1)[0], parts.streams[1].decoded[0] ^ 1);
}

TEST(LoadedLevel, DictionaryTailBeyondWholeEntriesIsDroppedOnEncode) {
    levelgen::LevelParts parts = levelgen::sampleLevel(levelgen::kSmallVersion);
    const Bytes entries = parts.streams[2].decoded;  // 3 entries
    parts.streams[2].decoded.insert(parts.streams[2].decoded.end(), {9, 9, 9, 9, 9});

    levelkit::LoadedLevel level = testsupport::loadedLevel(
        levelgen::buildLevel(parts), levelkit::LoadInfo | levelkit::LoadDictionary);
    EXPECT_EQ(levelkit::entryCount(level.dictionary), 3u);
    EXPECT_EQ(level.dictionary.entries->size(), 29u);
    const LevelFileView saved =
        testsupport::viewLevel(encoded(level, levelkit::EncodeMode::Always));
    EXPECT_EQ(saved.uncompressedSize[2], 24u);
    EXPECT_TRUE(testsupport::decodedStream(saved, 2) == entries);
}

TEST(LoadedLevel, DictionaryAccessors) {
    levelgen::LevelParts parts = levelgen::sampleLevel(levelgen::kLargeVersion);
    parts.streams[2].decoded = {1, 0, 2, 0, 3, 0, 4, 0, 0x05, 0xF0, 6, 0, 7, 0, 8, 0, 9, 9, 9};
    levelkit::LoadedLevel level =
        testsupport::loadedLevel(levelgen::buildLevel(parts), levelkit::LoadDictionary);
    levelkit::TileDictionary& dictionary = level.dictionary;
    EXPECT_EQ(levelkit::entryCount(dictionary), 2u);  // the three-byte tail is no entry
    EXPECT_EQ(levelkit::tileAt(dictionary, 0, 3), 4u);
    EXPECT_EQ(levelkit::tileAt(dictionary, 1, 0), 0xF005u);

    EXPECT_TRUE(levelkit::setTileAt(dictionary, 1, 3, 0xBEEF));
    EXPECT_EQ(levelkit::tileAt(dictionary, 1, 3), 0xBEEFu);
    EXPECT_EQ((*dictionary.entries)[14], 0xEF);
    EXPECT_EQ((*dictionary.entries)[15], 0xBE);
    for (const auto& [entry, slot] : {std::pair{2u, 0u}, {0u, 4u}}) {
        SCOPED_TRACE(testing::Message() << entry << ", " << slot);
        EXPECT_EQ(levelkit::tileAt(dictionary, entry, slot), 0u);
        EXPECT_EQ(levelkit::setTileAt(dictionary, entry, slot, 1).error().kind, ErrorKind::Misuse);
    }
    EXPECT_EQ((*dictionary.entries)[16], 9);

    // The count follows the buffer: there is no second copy to disagree with it.
    *dictionary.entries = std::move(*levelkit::ByteBuffer::copyOf(Bytes(8 * 5)));
    EXPECT_EQ(levelkit::entryCount(dictionary), 5u);
    dictionary.entries.reset();
    EXPECT_EQ(levelkit::entryCount(dictionary), 0u);
    EXPECT_EQ(levelkit::tileAt(dictionary, 0, 0), 0u);
    EXPECT_EQ(levelkit::setTileAt(dictionary, 0, 0, 1).error().kind, ErrorKind::Misuse);
}

// Every level from 0 to 9 gives a level that decodes to the same content; 9 is the default and
// what the levelkit command writes. Any other level is refused before anything changes.
TEST(LoadedLevel, CompressionLevels) {
    const Bytes file = levelgen::buildLevel(levelgen::sampleLevel(levelgen::kLargeVersion));
    levelkit::LoadedLevel reference = testsupport::loadedLevel(file, 7);
    const Bytes byDefault = encoded(reference, levelkit::EncodeMode::Always);
    std::set<std::size_t> sizes;
    for (int compressionLevel = 0; compressionLevel <= 9; ++compressionLevel) {
        SCOPED_TRACE(compressionLevel);
        levelkit::LoadedLevel level = testsupport::loadedLevel(file, 7);
        levelkit::Result<std::vector<std::uint8_t>> bytes =
            levelkit::levelToBytes(level, {.compressionLevel = compressionLevel});
        ASSERT_TRUE(testsupport::succeeded(bytes));
        if (compressionLevel == levelkit::kDefaultCompressionLevel) {
            EXPECT_TRUE(*bytes == byDefault);
        }
        sizes.insert(bytes->size());
        const levelkit::LoadedLevel again = testsupport::loadedLevel(*bytes, 7);
        EXPECT_TRUE(bytesOf(*again.events) == bytesOf(*reference.events));
        EXPECT_TRUE(bytesOf(*again.dictionary.entries) == bytesOf(*reference.dictionary.entries));
        EXPECT_EQ(again.info->layerWidth, reference.info->layerWidth);
    }
    EXPECT_GT(sizes.size(), 2u);  // the level reaches the compressor

    for (const int compressionLevel : {-1, 10}) {
        SCOPED_TRACE(compressionLevel);
        levelkit::LoadedLevel level = testsupport::loadedLevel(file, 7);
        (*level.events)[0] ^= 1;
        const levelkit::LevelArchive before = testsupport::copyOf(level.archive);
        EXPECT_EQ(
            levelkit::levelToBytes(level, {.compressionLevel = compressionLevel}).error().kind,
            ErrorKind::Misuse);
        EXPECT_TRUE(testsupport::sameArchive(level.archive, before));
        levelkit::LevelArchive archive = testsupport::copyOf(before);
        EXPECT_EQ(levelkit::compressStream(archive, 1, Bytes{1}, compressionLevel).error().kind,
                  ErrorKind::Misuse);
        EXPECT_TRUE(testsupport::sameArchive(archive, before));
    }
}

// Every encode honours the level it is given, whatever earlier encodes used: a stream this library
// compressed at one level is not "unchanged" at another, and levelToBytes leaves the level as it
// was, so that a later encode or save writes the same as without it.
TEST(LoadedLevel, EveryEncodeHonoursItsCompressionLevel) {
    const Bytes file = levelgen::buildLevel(levelgen::sampleLevel(levelgen::kLargeVersion));
    const auto edited = [&file] {
        levelkit::LoadedLevel level = testsupport::loadedLevel(file, 7);
        (*level.events)[0] ^= 1;
        return level;
    };
    const auto at = [](int compressionLevel) {
        return levelkit::EncodeOptions{.mode = levelkit::EncodeMode::WhenChanged,
                                       .compressionLevel = compressionLevel};
    };
    levelkit::LoadedLevel reference = edited();
    ASSERT_TRUE(levelkit::encodeLevel(reference, at(9)));
    const Bytes atNine = *levelkit::serializeLevel(reference.archive);

    levelkit::LoadedLevel level = edited();
    const levelkit::LevelArchive before = testsupport::copyOf(level.archive);
    const Bytes atZero = *levelkit::levelToBytes(level, at(0));
    EXPECT_GT(atZero.size(), atNine.size());
    EXPECT_TRUE(testsupport::sameArchive(level.archive, before));
    EXPECT_TRUE(*levelkit::levelToBytes(level, at(9)) == atNine);

    ASSERT_TRUE(levelkit::encodeLevel(level, at(1)));
    EXPECT_TRUE(*levelkit::levelToBytes(level, at(9)) == atNine);
    ASSERT_TRUE(levelkit::encodeLevel(level, at(9)));
    EXPECT_TRUE(*levelkit::serializeLevel(level.archive) == atNine);
    // Stream 2, never edited, keeps the bytes that were read through all of it.
    EXPECT_TRUE(testsupport::viewLevel(atNine).compressed[2] ==
                testsupport::viewLevel(file).compressed[2]);
}

// One limit on decoded bytes refuses a level in a load and in a check alike, whichever streams the
// load decodes, and names the stream whose claim passes it.
TEST(LoadedLevel, DecodedLimitIsTheSameForLoadAndCheck) {
    Bytes file = levelgen::buildLevel(levelgen::sampleLevel(levelgen::kSmallVersion));
    constexpr std::uint64_t kLimit = 1 << 20;
    levelgen::putLE(file, levelkit::kStreamTableOffset + 3 * levelkit::kStreamEntrySize + 4, 4,
                    100'000'000);
    for (const unsigned flags : {0u, 1u, 7u}) {
        SCOPED_TRACE(flags);
        const levelkit::Result<levelkit::LoadedLevel> loaded =
            levelkit::loadLevel(testsupport::parsedLevel(file), flags, {.maxDecodedBytes = kLimit});
        EXPECT_TRUE(failsWith(loaded, {ErrorKind::TooLarge, 3, levelkit::ErrorStep::Loading}));
    }
    const levelkit::Result<levelkit::LevelCheck> checked =
        levelkit::checkLevel(file, {.maxDecodedBytes = kLimit});
    ASSERT_TRUE(testsupport::succeeded(checked));
    ASSERT_EQ(checked->problems.size(), 1u);
    EXPECT_EQ(checked->problems[0].kind, levelkit::ProblemKind::TooLarge);
    EXPECT_EQ(checked->problems[0].stream, 3);
}

// A save tells an edited stream from an untouched one by what the load recorded, never by decoding
// the original again: a compressed stream that no longer decodes is kept as long as what it
// stands for is untouched, and an edit of one cell or one tile is seen.
TEST(LoadedLevel, EncodeWhenChangedDoesNotDecodeTheOriginals) {
    const levelgen::LevelParts parts = storedSample(levelgen::kSmallVersion);
    levelkit::LoadedLevel level = testsupport::loadedLevel(levelgen::buildLevel(parts), 7);
    const Bytes undecodable{0xDE, 0xAD};
    for (std::size_t n = 0; n < 3; ++n) {
        level.archive.streamData[n] = *levelkit::ByteBuffer::copyOf(undecodable);
        level.archive.streams[n].compressedSize = 2;
    }
    LevelFileView saved = testsupport::viewLevel(encoded(level, levelkit::EncodeMode::WhenChanged));
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_TRUE(saved.compressed[n] == undecodable) << n;
    }

    const levelkit::Result<levelkit::MutableEventMapView> map = levelkit::mutableEventMapOf(level);
    ASSERT_TRUE(levelkit::setEventAt(*map, 3, 2, levelkit::eventAt(*map, 3, 2) ^ 0x00100000));
    ASSERT_TRUE(levelkit::setTileAt(level.dictionary, 2, 1, 77));
    saved = testsupport::viewLevel(encoded(level, levelkit::EncodeMode::WhenChanged));
    EXPECT_TRUE(saved.compressed[0] == undecodable);
    Bytes events = parts.streams[1].decoded;
    events[(2 * 16 + 3) * 4 + 2] ^= 0x10;
    EXPECT_TRUE(testsupport::decodedStream(saved, 1) == events);
    Bytes dictionary = parts.streams[2].decoded;
    dictionary[2 * 8 + 2] = 77;
    dictionary[2 * 8 + 3] = 0;
    EXPECT_TRUE(testsupport::decodedStream(saved, 2) == dictionary);
}

// A failed encode names the failing step; a failed save through the file wrapper fails the same way
// and leaves the file as it was.
TEST(LoadedLevel, FailedEncodeNamesTheStepAndLeavesTheFile) {
    struct Case {
        const char* name;
        unsigned flags;
        void (*damage)(levelgen::LevelParts&);
        testsupport::ExpectedError expected;
    };
    const Case cases[] = {
        {"dictionary under one entry",
         levelkit::LoadInfo | levelkit::LoadDictionary,
         [](levelgen::LevelParts& p) {
             p.streams[2].decoded = {1, 2, 3, 4, 5};
         },
         {ErrorKind::EmptyInput, 2, levelkit::ErrorStep::Compressing}},
        {"event map of width 0",
         levelkit::LoadInfo | levelkit::LoadEvents,
         [](levelgen::LevelParts& p) {
             levelgen::putLE(p.streams[0].decoded, levelgen::kEventWidthOffset, 4, 0);
         },
         {ErrorKind::EmptyInput, 1, levelkit::ErrorStep::Compressing}},
        {"event map shorter than width x height",
         levelkit::LoadInfo | levelkit::LoadEvents,
         [](levelgen::LevelParts& p) { p.streams[1].decoded.resize(100); },
         {ErrorKind::EventMapTooShort, 1, levelkit::ErrorStep::Encoding}},
        {"event map without level information",
         levelkit::LoadEvents,
         [](levelgen::LevelParts&) {},
         {ErrorKind::Misuse, 1, levelkit::ErrorStep::Encoding}},
    };
    testsupport::ScratchDir dir;
    const std::string path = dir.file("a.lvl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        levelgen::LevelParts parts = levelgen::sampleLevel(levelgen::kSmallVersion);
        c.damage(parts);
        const Bytes original = levelgen::buildLevel(parts);
        levelkit::LoadedLevel level = testsupport::loadedLevel(original, c.flags);
        EXPECT_TRUE(failsWith(levelkit::levelToBytes(level), c.expected));

        levelgen::writeFile(path, original);
        levelkit::Result<levelkit::LoadedLevel> fromFile = levelkit::loadLevelFile(path, c.flags);
        ASSERT_TRUE(testsupport::succeeded(fromFile));
        EXPECT_TRUE(failsWith(levelkit::saveLevelFile(*fromFile, path), c.expected));
        EXPECT_TRUE(levelgen::readFile(path) == original);
    }
}

TEST(LoadedLevel, FailedLoadNamesItsSteps) {
    struct Case {
        const char* name;
        unsigned flags;
        std::optional<std::size_t> damagedStream;  // its compressed bytes cut in half
        bool shortInfo;  // stream 0 decodes to fewer bytes than its layout
        testsupport::ExpectedError expected;
    };
    const Case cases[] = {
        {"stream 0",
         levelkit::LoadInfo,
         0,
         false,
         {ErrorKind::StreamCorrupt, 0, levelkit::ErrorStep::DecodingStream}},
        {"stream 0 too short for its layout",
         levelkit::LoadInfo | levelkit::LoadDictionary,
         std::nullopt,
         true,
         {ErrorKind::InfoTooShort, 0, levelkit::ErrorStep::ParsingInfo}},
        {"stream 1",
         levelkit::LoadInfo | levelkit::LoadEvents,
         1,
         false,
         {ErrorKind::StreamCorrupt, 1, levelkit::ErrorStep::DecodingStream}},
        {"stream 2",
         levelkit::LoadInfo | levelkit::LoadDictionary,
         2,
         false,
         {ErrorKind::StreamCorrupt, 2, levelkit::ErrorStep::DecodingStream}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        levelgen::LevelParts parts = levelgen::sampleLevel(levelgen::kSmallVersion);
        if (c.damagedStream) {
            Bytes cut = levelgen::compress(parts.streams[*c.damagedStream].decoded);
            cut.resize(cut.size() / 2);
            parts.streams[*c.damagedStream].compressed = cut;
        }
        if (c.shortInfo) {
            parts.streams[0].decoded.resize(100);
        }
        EXPECT_TRUE(failsWith(
            levelkit::loadLevel(testsupport::parsedLevel(levelgen::buildLevel(parts)), c.flags),
            c.expected));
    }
}

TEST(LoadedLevel, DamagedStreamsThatAreNotAskedForDoNotMatter) {
    levelgen::LevelParts parts = levelgen::sampleLevel(levelgen::kSmallVersion);
    parts.streams[1].compressed = Bytes{1, 2, 3};
    parts.streams[3].compressed = Bytes{4, 5, 6};
    EXPECT_TRUE(testsupport::succeeded(
        levelkit::loadLevel(testsupport::parsedLevel(levelgen::buildLevel(parts)),
                            levelkit::LoadInfo | levelkit::LoadDictionary)));

    // With all three asked for, the load stops at stream 1 and never reaches the dictionary.
    parts.streams[2].compressed = Bytes{7, 8, 9};
    EXPECT_TRUE(
        failsWith(levelkit::loadLevel(testsupport::parsedLevel(levelgen::buildLevel(parts)), 7),
                  {ErrorKind::StreamCorrupt, 1, levelkit::ErrorStep::DecodingStream}));
}

// The file wrappers are the core and a path: what they read loads as the bytes do, what they save
// is what the core encodes.
TEST(LoadedLevel, FileWrappersLoadAndSaveWhatTheCoreGives) {
    testsupport::ScratchDir dir;
    const std::string path = dir.file("a.lvl");
    const levelgen::LevelParts parts = storedSample(levelgen::kLargeVersion);
    levelgen::writeFile(path, levelgen::buildLevel(parts));
    levelkit::LoadedLevel inMemory = testsupport::loadedLevel(levelgen::buildLevel(parts), 7);
    levelkit::Result<levelkit::LoadedLevel> fromFile = levelkit::loadLevelFile(path, 7);
    ASSERT_TRUE(testsupport::succeeded(fromFile));
    EXPECT_TRUE(testsupport::sameArchive(fromFile->archive, inMemory.archive));
    EXPECT_TRUE(bytesOf(*fromFile->events) == bytesOf(*inMemory.events));

    ASSERT_TRUE(
        levelkit::saveLevelFile(*fromFile, path, {.mode = levelkit::EncodeMode::WhenChanged}));
    EXPECT_TRUE(levelgen::readFile(path) == honest(parts));
    ASSERT_TRUE(levelkit::saveLevelFile(*fromFile, path));
    EXPECT_TRUE(levelgen::readFile(path) == encoded(inMemory, levelkit::EncodeMode::Always));
}

// A level is small, so that a move copies little and a level fits on a thread with little stack:
// the information record keeps its blocks on the heap.
static_assert(sizeof(levelkit::LoadedLevel) <= 1024);

// Runs `work` on a new thread whose stack is `stackSize` bytes, and waits for it.
void runWithStack(std::size_t stackSize, const std::function<void()>& work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackSize), 0);
    pthread_t thread;
    const auto body = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    const int created =
        pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(created, 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// Game-engine job threads often have 64 KiB of stack or less: loading the largest layout with every
// stream, editing a cell, encoding and saving must fit in that.
TEST(LoadedLevel, LoadEditAndSaveRunOnA64KiBStack) {
    testsupport::ScratchDir dir;
    const std::string path = dir.file("large.lvl");
    levelgen::writeFile(path, levelgen::buildLevel(levelgen::benchLevel(64)));
    constexpr levelkit::EventWord kWord = 0x12345601;

    std::string failure = "the thread did not run";
    runWithStack(64 * 1024, [&] {
        levelkit::Result<levelkit::LoadedLevel> level = levelkit::loadLevelFile(
            path, levelkit::LoadInfo | levelkit::LoadEvents | levelkit::LoadDictionary);
        if (!level) {
            failure = level.error().message();
            return;
        }
        levelkit::Result<levelkit::MutableEventMapView> map = levelkit::mutableEventMapOf(*level);
        if (!map) {
            failure = map.error().message();
            return;
        }
        if (levelkit::Status set = levelkit::setEventAt(*map, 63, 63, kWord); !set) {
            failure = set.error().message();
            return;
        }
        if (levelkit::Status saved = levelkit::saveLevelFile(*level, path); !saved) {
            failure = saved.error().message();
            return;
        }
        failure.clear();
    });
    ASSERT_EQ(failure, "");

    levelkit::Result<levelkit::LoadedLevel> again = levelkit::loadLevelFile(path, 7);
    ASSERT_TRUE(testsupport::succeeded(again));
    levelkit::Result<levelkit::EventMapView> map = levelkit::eventMapOf(*again);
    ASSERT_TRUE(testsupport::succeeded(map));
    EXPECT_EQ(levelkit::eventAt(*map, 63, 63), kWord);
    EXPECT_EQ(levelkit::entryCount(again->dictionary), 4096u);
}

}  // namespace
