// A generated level of each layout cut short: in memory at every length of the file and of each
// stream, where the core must refuse it with the right error; and through the built tool at the
// boundaries of the header and of each stream, where every mode must refuse it with a message,
// claim no success, and leave every file as it was.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include <levelkit/archive/level_archive.hpp>
#include <levelkit/level/level_file.hpp>
#include <levelkit/level/loaded_level.hpp>

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

using levelgen::Bytes;
using levelkit::ErrorKind;

bool claimsSuccess(const std::string& out) {
    return out.find("successfully") != std::string::npos ||
           out.find("Statsfile created") != std::string::npos;
}

// A folder holding the cut level, a swap list, and an older raw stream file of every stream and
// older report that no mode may touch.
struct Bench {
    testsupport::ScratchDir dir;
    std::string level = dir.file("cut.lvl");
    std::string swapList = dir.file("swap.txt");
    std::vector<std::string> bystanders;

    Bench() {
        levelgen::writeFile(swapList, {'1', ' ', '2', ' ', '2', ' ', '1'});
        for (int i = 0; i < 4; ++i) {
            bystanders.push_back(level + ".data" + std::to_string(i));
        }
        bystanders.push_back(level + ".stats.txt");
        for (const std::string& path : bystanders) {
            levelgen::writeFile(path, {'o', 'l', 'd'});
        }
    }
};

// Stream 0 with zero opaque bytes, a few hundred bytes once compressed, with an animation in use.
Bytes compactInfo(std::uint16_t version) {
    levelgen::InfoParts info;
    info.version = version;
    info.animCount = 1;
    info.eventWidth = 16;
    info.eventHeight = 8;
    info.animations.resize(1);
    info.animations[0].frameCount = 2;
    info.animations[0].frames = {1, 2};
    return levelgen::makeLevelInfo(info);
}

// The sample level; in the large layout with the compact stream 0, which keeps the file (and so the
// number of lengths) small while its streams still hold a little of everything.
levelgen::LevelParts levelFor(std::uint16_t version) {
    levelgen::LevelParts parts = levelgen::sampleLevel(version);
    if (version == levelgen::kLargeVersion) {
        parts.streams[0].decoded = compactInfo(version);
    }
    return parts;
}

class Truncation : public testing::TestWithParam<std::uint16_t> {};

TEST_P(Truncation, EveryShorterLengthFailsToParse) {
    const Bytes full = levelgen::buildLevel(levelFor(GetParam()));
    ASSERT_TRUE(testsupport::succeeded(levelkit::loadLevel(testsupport::parsedLevel(full), 7)));
    std::vector<std::string> failures;
    for (std::size_t length = 0; length < full.size(); ++length) {
        const levelkit::Result<levelkit::LevelArchive> archive =
            levelkit::parseLevel(std::span(full).first(length), "cut.lvl");
        if (archive.ok() || archive.error().kind != ErrorKind::ShortFile ||
            archive.error().path != "cut.lvl" || archive.error().actual != length ||
            archive.error().expected <= length) {
            failures.push_back("length " + std::to_string(length));
        }
    }
    EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
}

// Each stream cut at every length short of its own, with the stream table saying so: the level
// parses, and decoding the cut stream fails, naming it.
TEST_P(Truncation, EveryStreamCutShortFailsToDecode) {
    levelgen::LevelParts parts = levelFor(GetParam());
    parts.streams[0].decoded = compactInfo(GetParam());
    for (levelgen::StreamPart& stream : parts.streams) {
        stream.compressed = levelgen::compress(stream.decoded);
    }
    std::vector<std::string> failures;
    for (std::size_t n = 0; n < 4; ++n) {
        const Bytes whole = *parts.streams[n].compressed;
        for (std::size_t length = 0; length < whole.size(); ++length) {
            levelgen::LevelParts cut = parts;
            cut.streams[n].compressed =
                Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            levelkit::LevelArchive archive = testsupport::parsedLevel(levelgen::buildLevel(cut));
            // Streams 0 to 2 as a load with every flag decodes them; stream 3 is never loaded.
            const testing::AssertionResult refused =
                n < 3 ? testsupport::failsWith(levelkit::loadLevel(std::move(archive), 7),
                                               {ErrorKind::StreamCorrupt, static_cast<int>(n),
                                                levelkit::ErrorStep::DecodingStream})
                      : testsupport::failsWith(
                            levelkit::decompressStream(archive, 3),
                            {ErrorKind::StreamCorrupt, 3, levelkit::ErrorStep::DecodingStream});
            if (!refused) {
                failures.push_back("stream " + std::to_string(n) + " cut at " +
                                   std::to_string(length) + ": " + refused.message());
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
}

// The tool itself at the lengths where the reader's view changes: in the header, at its end, and
// at both sides of each stream's end.
TEST_P(Truncation, TheToolRefusesACutLevelAtEveryBoundary) {
    const levelgen::LevelParts parts = levelFor(GetParam());
    const Bytes full = levelgen::buildLevel(parts);
    std::vector<std::size_t> lengths = {0, 1, 219, 220, 261, 262, 263};
    std::size_t end = levelgen::kHeaderSize;
    for (const levelgen::StreamPart& stream : parts.streams) {
        end += levelgen::compress(stream.decoded).size();
        lengths.insert(lengths.end(), {end - 1, end, end + 1});
    }
    ASSERT_EQ(end, full.size());
    lengths.pop_back();  // the last boundary is the full level
    lengths.pop_back();

    for (const std::size_t length : lengths) {
        SCOPED_TRACE("length " + std::to_string(length));
        Bench bench;
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        levelgen::writeFile(bench.level, cut);
        // The file reader checks the length as the parser does, with the same error.
        const levelkit::Result<levelkit::LevelArchive> parsed =
            levelkit::parseLevel(cut, bench.level);
        ASSERT_FALSE(parsed.ok());
        const levelkit::Result<levelkit::LevelArchive> read = levelkit::readLevelFile(bench.level);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().message(), parsed.error().message());
        const std::vector<std::vector<std::string>> commands = {{"SPLIT", bench.level},
                                                                {"fuse", bench.level},
                                                                {bench.level, bench.swapList},
                                                                {bench.level}};
        for (const std::vector<std::string>& args : commands) {
            const testsupport::RunResult run = testsupport::runLevelkit(args);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_NE(run.out.find("Failed to load file: " + bench.level), std::string::npos)
                << run.out;
            EXPECT_FALSE(claimsSuccess(run.out)) << run.out;
        }
        EXPECT_EQ(levelgen::readFile(bench.level), cut);
        for (const std::string& bystander : bench.bystanders) {
            EXPECT_EQ(levelgen::readFile(bystander), (Bytes{'o', 'l', 'd'}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Truncation,
                         testing::Values(levelgen::kSmallVersion, levelgen::kLargeVersion),
                         [](const testing::TestParamInfo<std::uint16_t>& info) {
                             return info.param == levelgen::kLargeVersion ? "Large" : "Small";
                         });

}  // namespace
