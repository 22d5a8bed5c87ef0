// Split and fuse, run through the built tool on generated levels: exact output and files
// afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using levelgen::Bytes;
using testsupport::runLevelkit;

// Both endings are compared byte for byte with standard output, blank line included; a run with
// any stream error prints neither.
const std::string kFuseDone = "Available datastreams successfully compressed!\n\n";
const std::string kSplitDone = "Datastreams successfully extracted!\n\n";

// The first line of every run whose level opened; a level that cannot be opened prints "Failed to
// load file" instead.
std::string loaded(const std::string& path) {
    return "Level " + path + " loaded.\n";
}

// For example "a.lvl" and stream 2 give "a.lvl.data2", beside the level; for a symlinked level the
// name is built from the link's path, not the target's.
std::string rawName(const std::string& level, std::size_t stream) {
    return level + ".data" + std::to_string(stream);
}

// The string's bytes only, with no terminator, so they compare equal to what readFile returns for
// a file written from them.
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Top-level entries only, sorted so that comparing with a literal list does not depend on
// directory order; used to prove that a run left no extra or temporary files behind.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The level as a correct writer would store `parts`: true checksum and size, nothing after it.
levelgen::LevelParts corrected(levelgen::LevelParts parts) {
    parts.checksum.reset();
    parts.declaredSize.reset();
    // A rewritten level must end at its last stream.
    parts.trailing.clear();
    return parts;
}

// A sample level whose header lies about its checksum and size and which has bytes after its
// last stream: every write must set all three right.
levelgen::LevelParts untidySample(std::uint16_t version) {
    levelgen::LevelParts parts = levelgen::sampleLevel(version);
    // Values no correct writer would produce, so a tool that copied the header through unchanged
    // would not match corrected(parts).
    parts.checksum = 0xDEADBEEFu;
    parts.declaredSize = 5;
    parts.trailing = levelgen::pseudoRandomBytes(19, 8);
    return parts;
}

TEST(StreamFiles, SplitWritesEachStreamsDecodedBytes) {
    levelgen::LevelParts generous = levelgen::sampleLevel(levelgen::kLargeVersion);
    generous.streams[2].recordedUncompressedSize = 1000;  // decodes to less: the real bytes count
    // Once with the untidy small-version sample and once with a large-version level whose header
    // overstates stream 2; neither the lying header nor the trailing bytes may change what split
    // writes.
    for (const levelgen::LevelParts& parts : {untidySample(levelgen::kSmallVersion), generous}) {
        testsupport::ScratchDir dir;
        const std::string level = dir.file("a.lvl");
        const Bytes original = levelgen::buildLevel(parts);
        levelgen::writeFile(level, original);
        // A stale stream 2 file longer than its decoded bytes: if the tool overwrote it in place
        // without truncating, its tail would survive and the comparison below would fail.
        levelgen::writeFile(rawName(level, 2), levelgen::pseudoRandomBytes(5000, 1));

        const testsupport::RunResult run = runLevelkit({"split", level});
        EXPECT_EQ(run.out, loaded(level) + kSplitDone);
        EXPECT_EQ(run.status, 0);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(levelgen::readFile(rawName(level, i)), parts.streams[i].decoded) << i;
        }
        // Split only reads the level, so even its wrong checksum and trailing bytes stay as they
        // were.
        EXPECT_EQ(levelgen::readFile(level), original);
        // The level plus the four raw files, nothing else.
        EXPECT_EQ(filesIn(dir.path()).size(), 5u);
    }
}

TEST(StreamFiles, SplitThenFuseGivesBackTheSameStreams) {
    // Streams compressed at another level than the tool's: fuse changes their bytes, not what
    // they decode to.
    levelgen::LevelParts parts = untidySample(levelgen::kLargeVersion);
    for (levelgen::StreamPart& stream : parts.streams) {
        // compressBound gives the largest output compress2 can need; compress2 then lowers length
        // to the bytes it wrote, which resize keeps.
        uLongf length = compressBound(static_cast<uLong>(stream.decoded.size()));
        Bytes fast(length);
        ASSERT_EQ(compress2(fast.data(), &length, stream.decoded.data(),
                            static_cast<uLong>(stream.decoded.size()), 1),
                  Z_OK);
        fast.resize(length);
        stream.compressed = fast;
    }
    testsupport::ScratchDir dir;
    const std::string level = dir.file("round.trip.lvl");
    levelgen::writeFile(level, levelgen::buildLevel(parts));

    // Upper-case mode names work the same as the lower-case ones used elsewhere.
    EXPECT_EQ(runLevelkit({"SPLIT", level}).out, loaded(level) + kSplitDone);
    EXPECT_EQ(runLevelkit({"FUSE", level}).out, loaded(level) + kFuseDone);

    // With no compressed bytes given, the expected level is built from each stream's decoded
    // bytes, so the fused file matches only if the tool compressed them the same way buildLevel
    // does.
    levelgen::LevelParts expected = corrected(parts);
    for (levelgen::StreamPart& stream : expected.streams) {
        stream.compressed.reset();
    }
    const Bytes fused = levelgen::readFile(level);
    EXPECT_EQ(fused, levelgen::buildLevel(expected));
    // Shows that the first comparison means something: keeping the level-1 bytes would have given
    // this level, and it differs.
    EXPECT_NE(fused, levelgen::buildLevel(corrected(parts)));
}

TEST(StreamFiles, FuseCompressesTheRawFilesFoundAndRewritesTheLevel) {
    const levelgen::LevelParts sample = untidySample(levelgen::kSmallVersion);
    struct Case {
        const char* name;
        std::map<std::size_t, Bytes> raw;  // raw stream files present
        std::string out;                   // after the "loaded" line
    };
    // In "an empty one", stream 1's empty file fails to compress and the success line is missing,
    // yet streams 0 and 3 are still replaced, stream 1 keeps its old data and the level is
    // rewritten with exit status 0.
    const std::vector<Case> table = {
        {"none",
         {},
         "Couldn't find stream 0!\nCouldn't find stream 1!\nCouldn't find stream 2!\n"
         "Couldn't find stream 3!\n" +
             kFuseDone},
        {"only stream 2",
         {{2, levelgen::makeDictionary({{9, 8, 7, 6}})}},
         "Couldn't find stream 0!\nCouldn't find stream 1!\nCouldn't find stream 3!\n" + kFuseDone},
        {"an empty one",
         {{0, levelgen::pseudoRandomBytes(700, 2)}, {1, {}}, {3, text("opaque")}},
         "Bad input for compression!\n\nAn error occurred while compressing stream 1!\n"
         "Couldn't find stream 2!\n"},
        {"any length for any stream",
         {{0, text("abc")}, {1, text("x")}, {2, text("y")}, {3, text("z")}},
         kFuseDone},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchDir dir;
        const std::string level = dir.file("a.lvl");
        levelgen::writeFile(level, levelgen::buildLevel(sample));
        levelgen::LevelParts expected = corrected(sample);
        for (const auto& [stream, bytes] : c.raw) {
            levelgen::writeFile(rawName(level, stream), bytes);
            // An empty raw file does not replace its stream: the level keeps that stream's data.
            if (!bytes.empty()) {
                // Each non-empty raw file replaces its whole stream, whatever the sample held
                // there.
                expected.streams[stream] = levelgen::StreamPart{bytes, {}, {}, {}};
            }
        }

        const testsupport::RunResult run = runLevelkit({"fuse", level});
        EXPECT_EQ(run.out, loaded(level) + c.out);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(levelgen::readFile(level), levelgen::buildLevel(expected));
        // Fuse removes no raw file and adds none, empty ones included.
        EXPECT_EQ(filesIn(dir.path()).size(), 1 + c.raw.size());
    }
}

TEST(StreamFiles, FuseRefusesARawFileTooLongForAStream) {
    testsupport::ScratchDir dir;
    const std::string level = dir.file("a.lvl");
    const levelgen::LevelParts parts = untidySample(levelgen::kSmallVersion);
    levelgen::writeFile(level, levelgen::buildLevel(parts));
    // 0x100000000 is 4294967296, the byte count the message below prints.
    levelgen::writeFile(rawName(level, 1), {});
    fs::resize_file(rawName(level, 1), 0x100000000ull);  // sparse: costs no disk

    const testsupport::RunResult run = runLevelkit({"fuse", level});
    EXPECT_EQ(run.out, loaded(level) + "Couldn't find stream 0!\nRaw stream file " +
                           rawName(level, 1) +
                           " holds 4294967296 bytes, more than a stream 1 can hold!\n"
                           "An error occurred while compressing stream 1!\n"
                           "Couldn't find stream 2!\nCouldn't find stream 3!\n");
    // The refused stream keeps its data and the missing ones keep theirs, but the level is still
    // rewritten with a true checksum and size and without trailing bytes.
    EXPECT_EQ(levelgen::readFile(level), levelgen::buildLevel(corrected(parts)));
}

TEST(StreamFiles, SplitReportsAStreamThatDoesNotDecodeAndWritesTheOthers) {
    const levelgen::LevelParts sample = levelgen::sampleLevel(levelgen::kSmallVersion);
    struct Case {
        const char* name;
        std::size_t stream;
        levelgen::StreamPart part;
    };
    // Three ways to fail decoding: random compressed bytes, a recorded size one byte short of the
    // real output, and no compressed bytes at all.
    levelgen::StreamPart garbage = sample.streams[1];
    garbage.compressed = levelgen::pseudoRandomBytes(40, 6);
    levelgen::StreamPart recordedSmall = sample.streams[3];
    recordedSmall.recordedUncompressedSize =
        static_cast<std::uint32_t>(recordedSmall.decoded.size() - 1);
    levelgen::StreamPart empty = sample.streams[0];
    empty.compressed = Bytes{};
    const std::vector<Case> table = {
        {"damaged", 1, garbage}, {"recorded too small", 3, recordedSmall}, {"empty", 0, empty}};
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchDir dir;
        const std::string level = dir.file("a.lvl");
        levelgen::LevelParts parts = sample;
        parts.streams[c.stream] = c.part;
        levelgen::writeFile(level, levelgen::buildLevel(parts));
        // A stale file for the failing stream must be left untouched: split writes nothing for a
        // stream it cannot decode.
        levelgen::writeFile(rawName(level, c.stream), text("from an earlier run"));

        const std::string n = std::to_string(c.stream);
        const testsupport::RunResult run = runLevelkit({"split", level});
        EXPECT_EQ(run.out, loaded(level) + "An error occurred while uncompressing stream" + n +
                               "!\nAn error occurred while uncompressing stream " + n + "!\n");
        // A failed stream stops none of the others: each is still written with its decoded bytes.
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(levelgen::readFile(rawName(level, i)),
                      i == c.stream ? text("from an earlier run") : sample.streams[i].decoded)
                << i;
        }
    }
}

TEST(StreamFiles, LevelThatCannotBeOpenedTouchesNoFile) {
    for (const char* mode : {"split", "fuse"}) {
        SCOPED_TRACE(mode);
        testsupport::ScratchDir dir;
        const std::string level = dir.file("missing.lvl");
        levelgen::writeFile(rawName(level, 0), text("kept"));
        const testsupport::RunResult run = runLevelkit({mode, level});
        // Exit status is still 0 when the level cannot be loaded.
        EXPECT_EQ(run.out, "Failed to load file: " + level + "\n");
        EXPECT_EQ(run.status, 0);
        // The raw file written beforehand is the only entry: neither mode creates the level or any
        // other file.
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"missing.lvl.data0"});
        EXPECT_EQ(levelgen::readFile(rawName(level, 0)), text("kept"));
    }
}

// Writes beyond this many bytes fail with EFBIG: the level and stream 0 are larger, the tool's
// output and the other raw stream files smaller.
constexpr std::uint64_t kWriteLimit = 4096;

// Standard output reaches the test through pipes, so this limit stops only the tool's file writes,
// not what it prints.
testsupport::RunOptions limitedWrites() {
    testsupport::RunOptions options;
    options.fileSizeLimit = kWriteLimit;
    return options;
}

TEST(StreamFiles, FuseThatCannotWriteKeepsTheLevel) {
    testsupport::ScratchDir dir;
    const std::string level = dir.file("a.lvl");
    const Bytes original = levelgen::buildLevel(untidySample(levelgen::kSmallVersion));
    // The rewritten level is at least this large, so its write is sure to fail.
    ASSERT_GT(original.size(), kWriteLimit);
    levelgen::writeFile(level, original);
    levelgen::writeFile(rawName(level, 2), levelgen::makeDictionary({{1, 2, 3, 4}}));

    const testsupport::RunResult run = runLevelkit({"fuse", level}, limitedWrites());
    EXPECT_EQ(run.out, loaded(level) +
                           "Couldn't find stream 0!\nCouldn't find stream 1!\n"
                           "Couldn't find stream 3!\nFailed to write file: " +
                           level + " (" + testsupport::fileSizeLimitReason() + ")\n");
    EXPECT_EQ(run.status, 0);
    // The level is byte-identical after the failed write, so it was not truncated before the
    // write; the listing below shows no temporary file was left either.
    EXPECT_EQ(levelgen::readFile(level), original);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"a.lvl", "a.lvl.data2"}));
}

TEST(StreamFiles, SplitThatCannotWriteARawFileReportsIt) {
    testsupport::ScratchDir dir;
    const std::string level = dir.file("a.lvl");
    const levelgen::LevelParts parts = levelgen::sampleLevel(levelgen::kSmallVersion);
    // Only stream 0's decoded bytes exceed the limit; streams 1 to 3 fit.
    ASSERT_GT(parts.streams[0].decoded.size(), kWriteLimit);
    levelgen::writeFile(level, levelgen::buildLevel(parts));
    levelgen::writeFile(rawName(level, 0), text("from an earlier run"));

    const testsupport::RunResult run = runLevelkit({"split", level}, limitedWrites());
    EXPECT_EQ(run.out, loaded(level) + "Failed to write file: " + rawName(level, 0) + " (" +
                           testsupport::fileSizeLimitReason() + ")\n");
    EXPECT_EQ(run.status, 0);
    // The failed write leaves the earlier file's contents in place, and the other three streams
    // are still written.
    EXPECT_EQ(levelgen::readFile(rawName(level, 0)), text("from an earlier run"));
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(levelgen::readFile(rawName(level, i)), parts.streams[i].decoded) << i;
    }
    EXPECT_EQ(filesIn(dir.path()).size(), 5u);
}

TEST(StreamFiles, FuseThroughASymlinkKeepsTheLinkAndThePermissions) {
    testsupport::ScratchDir dir;
    fs::create_directory(dir.path() / "store");
    const std::string target = dir.file("store/real.lvl");
    const levelgen::LevelParts parts = untidySample(levelgen::kSmallVersion);
    levelgen::writeFile(target, levelgen::buildLevel(parts));
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    const std::string link = dir.file("a.lvl");
    // A relative target, resolved from the link's own folder.
    fs::create_symlink("store/real.lvl", link);
    const Bytes dictionary = levelgen::makeDictionary({{4, 3, 2, 1}});
    // The raw file sits next to the link, named after the link, not in the target's folder.
    levelgen::writeFile(rawName(link, 2), dictionary);

    const testsupport::RunResult run = runLevelkit({"fuse", link});
    EXPECT_EQ(run.out, loaded(link) +
                           "Couldn't find stream 0!\nCouldn't find stream 1!\n"
                           "Couldn't find stream 3!\n" +
                           kFuseDone);
    ASSERT_TRUE(fs::is_symlink(link));
    // Fuse must write through the link to its target, not replace the link with a regular file.
    EXPECT_EQ(fs::read_symlink(link), "store/real.lvl");
    levelgen::LevelParts expected = corrected(parts);
    expected.streams[2] = levelgen::StreamPart{dictionary, {}, {}, {}};
    EXPECT_EQ(levelgen::readFile(target), levelgen::buildLevel(expected));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    if (!testsupport::windowsTarget()) {  // Windows keeps no permission bits
        // 0604 is read and write for the owner, read for others and nothing for the group; the
        // mask drops the file-type bits.
        EXPECT_EQ(info.st_mode & 07777, 0604u);
    }
    // No raw or temporary file was created beside the target.
    EXPECT_EQ(filesIn(dir.path() / "store"), std::vector<std::string>{"real.lvl"});
}

}  // namespace
