/*
 * Tests levelkit's level check by building sample levels with levelgen, damaging chosen parts, and
 * comparing the reported problems with expected ones field by field and in order. `checked` runs
 * the in-memory check. `expectProblems` compares the problems, with `describe`'s listing as
 * failure context. `streamOffset` finds where each stream starts, so expected offsets follow
 * whatever damage changed the compressed sizes. Later tests cover decoded and compressed streams
 * kept on request, the decoded-size limit shared with loading, the file wrapper on regular files,
 * missing files, folders, pipes and an endless device, and the names of every problem kind.
 */
#include <levelkit/level/check.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#endif

#include <levelkit/level/level_file.hpp>

#include "level_builder.hpp"
#include "level_file_view.hpp"
#include "support/files.hpp"
#include "test_support.hpp"

namespace {

using levelgen::Bytes;
using levelgen::LevelParts;
using levelkit::CheckOptions;
using levelkit::LevelCheck;
using levelkit::Problem;
using levelkit::ProblemKind;
using testsupport::ScratchDir;

// Runs the in-memory check and returns its result. If the check itself fails, it records a test
// failure and returns an empty LevelCheck, so callers go on without dereferencing a missing value.
LevelCheck checked(const Bytes& file, const CheckOptions& options = {}) {
    levelkit::Result<LevelCheck> check = levelkit::checkLevel(file, options);
    EXPECT_TRUE(check.ok());
    return check ? std::move(*check) : LevelCheck{};
}

// A problem as the tests spell it: unknown values as -1.
struct Expected {
    ProblemKind kind;
    // Whole-file problems such as trailing bytes, size or checksum mismatches carry no stream, so
    // the tests spell them with stream -1.
    int stream = -1;
    long long offset = -1;
    long long expected = -1;
    long long actual = -1;
};

// Maps an absent optional to -1, the same sentinel `Expected` uses, so present and absent facts
// compare with a single EXPECT_EQ.
long long orMinusOne(const std::optional<std::uint64_t>& value) {
    return value ? static_cast<long long>(*value) : -1;
}

// One line per problem, giving kind name, stream, offset, expected / actual and message. It serves
// as failure context and, in the file tests, as the whole check result compared as text.
std::string describe(const LevelCheck& check) {
    std::string text;
    for (const Problem& p : check.problems) {
        text += std::string(levelkit::problemKindName(p.kind)) + " stream " +
                std::to_string(p.stream) + " at " + std::to_string(orMinusOne(p.offset)) + " (" +
                std::to_string(orMinusOne(p.expected)) + " / " +
                std::to_string(orMinusOne(p.actual)) + "): " + levelkit::problemMessage(check, p) +
                "\n";
    }
    return text;
}

void expectProblems(const LevelCheck& check, const std::vector<Expected>& expected) {
    // The count is asserted first so the indexed loop below never reads past either vector. A
    // count mismatch prints every reported problem instead.
    ASSERT_EQ(check.problems.size(), expected.size()) << describe(check);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Problem& p = check.problems[i];
        const Expected& e = expected[i];
        EXPECT_EQ(p.kind, e.kind) << describe(check);
        EXPECT_EQ(p.stream, e.stream) << describe(check);
        EXPECT_EQ(orMinusOne(p.offset), e.offset) << describe(check);
        EXPECT_EQ(orMinusOne(p.expected), e.expected) << describe(check);
        EXPECT_EQ(orMinusOne(p.actual), e.actual) << describe(check);
    }
}

// Where stream `n` of `parts` begins in its file.
long long streamOffset(const LevelParts& parts, std::size_t n) {
    // Builds the level afresh from `parts`, so any damage already applied to the parts, such as
    // replaced compressed bytes, moves the offsets accordingly.
    const testsupport::LevelFileView view = testsupport::viewLevel(levelgen::buildLevel(parts));
    // Stream n starts after the header and the compressed bytes of streams 0 to n-1. Stream 0
    // therefore starts at kHeaderSize, which the expected problems below give as 262.
    long long offset = levelgen::kHeaderSize;
    for (std::size_t i = 0; i < n; ++i) {
        offset += static_cast<long long>(view.compressed[i].size());
    }
    return offset;
}

TEST(CheckLevel, ASoundLevelGivesItsFacts) {
    // Both header layouts must give the same facts from the same sample content.
    for (const std::uint16_t version : {levelgen::kSmallVersion, levelgen::kLargeVersion}) {
        SCOPED_TRACE(version);
        const LevelParts parts = levelgen::sampleLevel(version);
        const Bytes file = levelgen::buildLevel(parts);
        const testsupport::LevelFileView view = testsupport::viewLevel(file);
        const LevelCheck check = checked(file);

        EXPECT_TRUE(check.sound()) << describe(check);
        EXPECT_EQ(check.fileSize, file.size());
        ASSERT_TRUE(check.archive);
        EXPECT_EQ(check.archive->version, version);
        // For a sound file the declared size computed from header and streams equals the real
        // length, with nothing trailing.
        EXPECT_EQ(check.computedDeclaredSize, file.size());
        EXPECT_EQ(check.computedChecksum, levelgen::crc32Of(view.body));
        for (std::size_t n = 0; n < 4; ++n) {
            EXPECT_TRUE(check.streams[n].present);
            EXPECT_EQ(check.streams[n].offset, static_cast<std::uint64_t>(streamOffset(parts, n)));
            EXPECT_EQ(check.streams[n].decodedSize, parts.streams[n].decoded.size());
            EXPECT_FALSE(check.streams[n].decoded);  // none kept unless asked for
            EXPECT_FALSE(check.archive->streamData[n]);
        }
        EXPECT_EQ(check.animations, 2u);
        EXPECT_EQ(check.dictionaryEntries, 3u);
        ASSERT_TRUE(check.eventMap);
        EXPECT_EQ(check.eventMap->width, 16u);
        EXPECT_EQ(check.eventMap->height, 8u);
        EXPECT_EQ(check.eventMap->usedCells, 7u);
        // The counts are the statistics report's.
        levelkit::LoadedLevel level =
            testsupport::loadedLevel(file, levelkit::LoadInfo | levelkit::LoadEvents);
        // Independent counts from a full load with events, used to confirm that the check reuses
        // the same event counting.
        const levelkit::Result<levelkit::EventUsage> usage =
            levelkit::countEvents(*levelkit::eventMapOf(level));
        ASSERT_TRUE(check.eventMap->usage);
        EXPECT_EQ(check.eventMap->usage->typeCount, usage->typeCount);
        EXPECT_EQ(check.eventMap->usage->warpUsed, usage->warpUsed);
    }
}

// Each damage alone gives its own problem with its facts, and whatever the damage hides stays
// unknown while the rest is still read.
TEST(CheckLevel, NamesEachDamageWithItsFacts) {
    const LevelParts sample = levelgen::sampleLevel(levelgen::kSmallVersion);
    // Length of the undamaged file. It is where trailing bytes start and the declared size the
    // check computes.
    const long long size = static_cast<long long>(levelgen::buildLevel(sample).size());
    const long long s1 = streamOffset(sample, 1);
    const long long s2 = streamOffset(sample, 2);
    const long long s3 = streamOffset(sample, 3);
    struct Case {
        std::string name;
        std::function<void(LevelParts&)> damage;
        std::vector<Expected> problems;
        std::string message;  // of the first problem
    };
    // Header fields sit at fixed offsets: the stored declared size at 222 and the checksum at 226.
    // Expected / actual read as the value the check wanted and what it found. For example, header
    // short is offset 100, expected 262, actual 100.
    const std::vector<Case> cases{
        {"header short",
         [](LevelParts& p) { p.cutAt = 100; },
         {{ProblemKind::HeaderShort, -1, 100, 262, 100}},
         "the file holds 100 bytes, fewer than its 262-byte header"},
        {"trailing bytes",
         [](LevelParts& p) {
             p.trailing = {1, 2, 3};
         },
         {{ProblemKind::TrailingBytes, -1, size, size, size + 3}},
         "3 bytes follow stream 3"},
        {"checksum",
         [](LevelParts& p) { p.checksum = 0x12345678; },
         {{ProblemKind::ChecksumMismatch, -1, 226,
           static_cast<long long>(
               levelgen::crc32Of(testsupport::viewLevel(levelgen::buildLevel(sample)).body)),
           0x12345678}},
         "the stored checksum 0x12345678 differs from the computed 0x"},
        {"declared size",
         [](LevelParts& p) { p.declaredSize = 99; },
         {{ProblemKind::DeclaredSizeMismatch, -1, 222, size, 99}},
         "the stored declared size 99 differs from the computed " + std::to_string(size)},
        {"stream 2 corrupt",
         [](LevelParts& p) {
             // Four compressed bytes that do not decode, while the other parts stay those of the
             // sample.
             p.streams[2].compressed = Bytes{0x78, 0x9c, 0xff, 0xff};
         },
         {{ProblemKind::StreamCorrupt, 2, s2, -1, -1}},
         "stream 2 does not decode"},
        {"stream 2 overrun",
         [](LevelParts& p) { p.streams[2].recordedUncompressedSize = 8; },
         {{ProblemKind::StreamOverrun, 2, s2, 8, -1}},
         "stream 2 decodes to more than its recorded 8 bytes"},
        {"stream 3 short",
         [](LevelParts& p) { p.streams[3].recordedUncompressedSize = 310; },
         {{ProblemKind::StreamShort, 3, s3, 310, 300}},
         "stream 3 decodes to 300 bytes, fewer than the recorded 310"},
        {"info short",
         [](LevelParts& p) { p.streams[0].decoded.resize(1000); },
         {{ProblemKind::InfoTooShort, 0, 262, 34029, 1000}},
         "stream 0 holds 1000 bytes, fewer than the 34029 of its small layout"},
        {"event map short",
         [](LevelParts& p) { p.streams[1].decoded.resize(100); },
         {{ProblemKind::EventMapTooShort, 1, s1, 512, 100}},
         "the event map holds 100 bytes, fewer than the 512 its 16 x 8 cells need"},
        {"dictionary tail",
         [](LevelParts& p) { p.streams[2].decoded.resize(27); },
         {{ProblemKind::DictionaryTail, 2, s2, 24, 27}},
         "the tile dictionary ends in 3 bytes that are not a whole 8-byte entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy, so no damage leaks into the next case.
        LevelParts parts = sample;
        c.damage(parts);
        const LevelCheck check = checked(levelgen::buildLevel(parts));
        expectProblems(check, c.problems);
        if (!check.problems.empty()) {
            // rfind(message, 0) == 0 checks only the message's prefix, which leaves room for the
            // computed checksum's hex digits that the checksum case does not spell out.
            EXPECT_EQ(levelkit::problemMessage(check, check.problems[0]).rfind(c.message, 0), 0u)
                << levelkit::problemMessage(check, check.problems[0]);
        }
    }
}

// Several damages at once: every one is reported, in the order of the checks, and each stream that
// can still be decoded is.
TEST(CheckLevel, NeverStopsAtTheFirstProblem) {
    LevelParts parts = levelgen::sampleLevel(levelgen::kSmallVersion);
    // Stream 0 holds the map size and the animation count, so its loss also hides the event map
    // and animations.
    parts.streams[0].compressed = Bytes{0x78, 0x9c, 0xff, 0xff};  // no map size, no animations
    parts.streams[2].decoded.resize(27);
    // 290 is below the 300 bytes stream 3 decodes to, so this is an overrun rather than a short
    // stream.
    parts.streams[3].recordedUncompressedSize = 290;
    parts.declaredSize = 5;
    parts.checksum = 6;
    parts.trailing = {9};
    const LevelCheck check = checked(levelgen::buildLevel(parts));
    // The one trailing byte is left out, giving the length of header and streams, which is where
    // trailing bytes start and what the declared size should be.
    const long long size = static_cast<long long>(levelgen::buildLevel(parts).size()) - 1;
    // Whole-file problems come first, then stream problems in stream order. Stream 1 has none,
    // because it decodes to its full 512 bytes.
    expectProblems(check, {{ProblemKind::TrailingBytes, -1, size, size, size + 1},
                           {ProblemKind::DeclaredSizeMismatch, -1, 222, size, 5},
                           {ProblemKind::ChecksumMismatch, -1, 226,
                            static_cast<long long>(*check.computedChecksum), 6},
                           {ProblemKind::StreamCorrupt, 0, 262, -1, -1},
                           {ProblemKind::DictionaryTail, 2, streamOffset(parts, 2), 24, 27},
                           {ProblemKind::StreamOverrun, 3, streamOffset(parts, 3), 290, -1}});
    EXPECT_TRUE(check.streams[0].decodeTried);
    // A decode that was tried but failed leaves the decoded size unknown rather than zero.
    EXPECT_FALSE(check.streams[0].decodedSize);
    EXPECT_EQ(check.streams[1].decodedSize, 512u);  // decoded, but without a size to map it to
    EXPECT_FALSE(check.eventMap);
    // Animations, like the map size, come from stream 0 and stay unknown.
    EXPECT_FALSE(check.animations);
    EXPECT_EQ(check.dictionaryEntries, 3u);
    EXPECT_FALSE(check.streams[3].decodedSize);
}

// A file cut short keeps the streams it holds whole: they are decoded, the others are not, and the
// checksum, which needs them all, is unknown.
TEST(CheckLevel, ReadsACutLevelAsFarAsItGoes) {
    const LevelParts sample = levelgen::sampleLevel(levelgen::kSmallVersion);
    const Bytes whole = levelgen::buildLevel(sample);
    // Five bytes into stream 2, so streams 0 and 1 are whole and streams 2 and 3 are not.
    const long long cut = streamOffset(sample, 2) + 5;  // within stream 2
    const LevelCheck check = checked(Bytes(whole.begin(), whole.begin() + cut));
    expectProblems(check,
                   {{ProblemKind::Truncated, -1, cut, static_cast<long long>(whole.size()), cut}});
    EXPECT_EQ(levelkit::problemMessage(check, check.problems[0]),
              "the file holds " + std::to_string(cut) + " bytes, fewer than the " +
                  std::to_string(whole.size()) + " its header and streams need");
    EXPECT_FALSE(check.computedChecksum);
    // The computed declared size still equals the whole file's length, so it does not depend on
    // how many bytes are present.
    EXPECT_EQ(check.computedDeclaredSize, whole.size());
    EXPECT_EQ(check.animations, 2u);
    ASSERT_TRUE(check.eventMap && check.eventMap->usage);
    EXPECT_EQ(check.eventMap->usedCells, 7u);
    for (std::size_t n = 0; n < 4; ++n) {
        EXPECT_EQ(check.streams[n].present, n < 2) << n;
        EXPECT_EQ(check.streams[n].decodeTried, n < 2) << n;
    }
    // Stream 2 was never decoded, so the dictionary entry count is unknown rather than zero.
    EXPECT_FALSE(check.dictionaryEntries);
}

// The limit refuses a level on what its header records, before anything is decoded; loading
// refuses it the same way, counting the four streams whichever it is asked to decode.
TEST(CheckLevel, RefusesALevelThatRecordsMoreThanTheLimit) {
    LevelParts parts = levelgen::sampleLevel(levelgen::kSmallVersion);
    // A small file whose stream 1 claims 3 GiB.
    parts.streams[1].recordedUncompressedSize = 3u << 30;
    const Bytes file = levelgen::buildLevel(parts);
    // The file itself stays small, so the refusal below must come from the recorded sizes and not
    // from the file length.
    ASSERT_LT(file.size(), 40000u);
    // Sum of all four recorded sizes: the 3 GiB claim, 34029 for stream 0, 24 for stream 2's three
    // entries, and 300 for stream 3.
    const std::uint64_t recorded = (3ull << 30) + 34029 + 24 + 300;

    CheckOptions options;
    // 64 << 20 is 67108864 bytes, far below the recorded total.
    options.maxDecodedBytes = 64 << 20;
    const LevelCheck check = checked(file, options);
    // The limit appears as the expected value and the recorded total as the actual one. No offset
    // is given, since the refusal rests on the header alone.
    expectProblems(check,
                   {{ProblemKind::TooLarge, 1, -1, 64 << 20, static_cast<long long>(recorded)}});
    for (const levelkit::StreamCheck& stream : check.streams) {
        EXPECT_FALSE(stream.decodeTried);
    }
    EXPECT_TRUE(check.computedChecksum);  // what needs no decoding is still checked
    // With the limit equal to the total, the limit passes and only the real mismatch remains.
    options.maxDecodedBytes = recorded;
    EXPECT_EQ(checked(file, options).problems.size(), 1u);  // stream 1 decodes short of its claim

    ScratchDir dir;
    const std::string path = dir.file("huge.lvl");
    levelgen::writeFile(path, file);
    // The limit is the same 64 MiB as above.
    const levelkit::LoadOptions limit{64 << 20};
    const auto loaded = levelkit::loadLevelFile(path, levelkit::LoadEvents, limit);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind, levelkit::ErrorKind::TooLarge);
    EXPECT_EQ(loaded.error().stream, 1);
    // The claim is the level's: a load that would not decode stream 1 refuses it too.
    EXPECT_FALSE(
        levelkit::loadLevelFile(path, levelkit::LoadInfo | levelkit::LoadDictionary, limit).ok());
}

// Keep masks are bit sets over stream numbers. Decoded streams 1 and 3 and compressed stream 1 are
// asked for, and every other stream must come back empty.
TEST(CheckLevel, KeepsTheStreamsItIsAskedFor) {
    const LevelParts parts = levelgen::sampleLevel(levelgen::kLargeVersion);
    const Bytes file = levelgen::buildLevel(parts);
    const testsupport::LevelFileView view = testsupport::viewLevel(file);
    CheckOptions options;
    options.keepDecoded = levelkit::streamBit(1) | levelkit::streamBit(3);
    options.keepCompressed = levelkit::streamBit(1);
    const LevelCheck check = checked(file, options);
    for (std::size_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const bool decoded = n == 1 || n == 3;
        ASSERT_EQ(check.streams[n].decoded.has_value(), decoded);
        if (decoded) {
            EXPECT_EQ(testsupport::bytesOf(*check.streams[n].decoded), parts.streams[n].decoded);
        }
        ASSERT_EQ(check.archive->streamData[n].has_value(), n == 1);
    }
    EXPECT_EQ(testsupport::bytesOf(*check.archive->streamData[1]), view.compressed[1]);
}

// The file wrapper gives what the in-memory check gives, without reading what follows stream 3.
TEST(CheckLevelFile, AgreesWithTheInMemoryCheck) {
    ScratchDir dir;
    // Four variants: sound, cut inside the 262-byte header at 200, cut at 20000, and followed by
    // 100000 trailing bytes.
    std::vector<LevelParts> levels(4, levelgen::sampleLevel(levelgen::kSmallVersion));
    levels[1].cutAt = 200;
    levels[2].cutAt = 20000;
    levels[3].trailing = levelgen::pseudoRandomBytes(100000, 1);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        SCOPED_TRACE(i);
        const Bytes file = levelgen::buildLevel(levels[i]);
        const std::string path = dir.file("level.lvl");
        levelgen::writeFile(path, file);
        const levelkit::Result<LevelCheck> fromFile = levelkit::checkLevelFile(path);
        ASSERT_TRUE(fromFile.ok());
        // Equal listings mean equal kinds, streams, offsets, values and messages.
        EXPECT_EQ(describe(*fromFile), describe(checked(file)));
        EXPECT_EQ(fromFile->fileSize, file.size());
        EXPECT_EQ(fromFile->computedChecksum, checked(file).computedChecksum);
        // The FILE* overload must agree with the path overload on the same content.
        const levelkit::FilePtr open = levelkit::openFile(path, "rb");
        const levelkit::Result<LevelCheck> fromOpenFile = levelkit::checkLevelFile(open.get());
        ASSERT_TRUE(fromOpenFile.ok());
        EXPECT_EQ(describe(*fromOpenFile), describe(*fromFile));
    }
}

TEST(CheckLevelFile, FailsOnlyWhenTheFileCannotBeRead) {
    ScratchDir dir;
    const auto missing = levelkit::checkLevelFile(dir.file("missing.lvl"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, levelkit::ErrorKind::CannotOpen);
    EXPECT_EQ(missing.error().systemError, ENOENT);
    // A folder opens but reading it fails, so the error kind is ReadFailed rather than CannotOpen.
    const auto folder = levelkit::checkLevelFile(dir.path().string());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().kind, levelkit::ErrorKind::ReadFailed);
    EXPECT_EQ(folder.error().systemError, EISDIR);
}

#ifndef _WIN32
// A pipe has no length to measure: it is read to its end, and what follows stream 3 is counted.
TEST(CheckLevelFile, ReadsAPipe) {
    ScratchDir dir;
    const std::string fifo = dir.file("level.fifo");
    // Mode 0600 gives read and write to the owner only.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    LevelParts parts = levelgen::sampleLevel(levelgen::kSmallVersion);
    parts.trailing = levelgen::pseudoRandomBytes(200000, 2);
    const Bytes file = levelgen::buildLevel(parts);
    // Opening a FIFO blocks until both ends are open, so the writer runs on its own thread while
    // the check reads.
    std::thread writer([&] { levelgen::writeFile(fifo, file); });
    const levelkit::Result<LevelCheck> check = levelkit::checkLevelFile(fifo);
    // Join only after the check returns, since the check is what drains the pipe and lets the
    // writer finish.
    writer.join();
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(describe(*check), describe(checked(file)));
    EXPECT_TRUE(check->endReached);

    // A device that never ends is counted up to a point, and says so.
    const levelkit::Result<LevelCheck> endless = levelkit::checkLevelFile("/dev/zero");
    ASSERT_TRUE(endless.ok());
    EXPECT_FALSE(endless->endReached);
    ASSERT_FALSE(endless->problems.empty());
    EXPECT_EQ(levelkit::problemMessage(*endless, endless->problems[0]),
              "more than " + std::to_string(levelkit::kMaxCountedTrailingBytes) +
                  " bytes follow stream 3");
}
#endif

TEST(CheckLevel, KindNamesAreDistinct) {
    std::set<std::string_view> names;
    // Walks every integer from 0 to OutOfMemory's value. Each must have a real name, and the set
    // insert fails on any duplicate.
    for (int kind = 0; kind <= static_cast<int>(ProblemKind::OutOfMemory); ++kind) {
        const std::string_view name = levelkit::problemKindName(static_cast<ProblemKind>(kind));
        EXPECT_NE(name, "unknown");
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    EXPECT_EQ(levelkit::problemKindName(ProblemKind::DictionaryTail), "dictionary-tail");
}

}  // namespace
