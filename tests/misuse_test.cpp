// Calls the library cannot honour: each returns a Misuse error that says why, in every build, and
// writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <levelkit/levelkit.hpp>

#include "level_builder.hpp"
#include "level_file_view.hpp"
#include "test_support.hpp"

namespace {

using levelkit::ErrorKind;
using levelkit::LoadedLevel;

template <class T>
levelkit::Status statusOf(levelkit::Result<T> result) {
    if (result) {
        return {};
    }
    return std::move(result).error();
}

TEST(Misuse, IsAnErrorValueAndWritesNothing) {
    const levelgen::Bytes file =
        levelgen::buildLevel(levelgen::sampleLevel(levelgen::kSmallVersion));
    testsupport::ScratchDir dir;
    const std::string path = dir.file("a.lvl");
    const auto loaded = [&file](unsigned flags) { return testsupport::loadedLevel(file, flags); };
    struct Case {
        const char* name;
        std::function<levelkit::Status()> call;
        testsupport::ExpectedError expected;
    };
    const Case cases[] = {
        {"saving a released level",
         [&] {
             LoadedLevel level = loaded(7);
             levelkit::releaseLevel(level);
             return levelkit::saveLevelFile(level, path);
         },
         {ErrorKind::Misuse, 0, levelkit::ErrorStep::Writing}},
        {"saving a level whose information was released",
         [&] {
             LoadedLevel level = loaded(levelkit::LoadInfo);
             levelkit::releaseLevelInfo(*level.info);
             return levelkit::saveLevelFile(level, path);
         },
         {ErrorKind::Misuse, 0, levelkit::ErrorStep::Encoding}},
        {"saving a level whose streams were released",
         [&] {
             LoadedLevel level = loaded(levelkit::LoadInfo | levelkit::LoadDictionary);
             levelkit::releaseStreams(level.archive);
             return levelkit::saveLevelFile(level, path);
         },
         {ErrorKind::Misuse, 0, levelkit::ErrorStep::Writing}},
        {"writing an archive with a missing stream",
         [&] {
             levelkit::LevelArchive archive = testsupport::parsedLevel(file);
             archive.streamData[2].reset();
             return levelkit::writeLevelFile(archive, path);
         },
         {ErrorKind::Misuse, 2, levelkit::ErrorStep::Writing}},
        {"serializing an archive with a missing stream",
         [&] {
             levelkit::LevelArchive archive = testsupport::parsedLevel(file);
             archive.streamData[3].reset();
             return statusOf(levelkit::serializeLevel(archive));
         },
         {ErrorKind::Misuse, 3, levelkit::ErrorStep::Writing}},
        {"serializing a stream its entry does not describe",
         [&] {
             levelkit::LevelArchive archive = testsupport::parsedLevel(file);
             archive.streams[1].compressedSize = 1;
             return statusOf(levelkit::serializeLevel(archive));
         },
         {ErrorKind::Misuse, 1, levelkit::ErrorStep::Writing}},
        {"decoding a released stream",
         [&] {
             levelkit::LevelArchive archive = testsupport::parsedLevel(file);
             levelkit::releaseStreams(archive);
             return statusOf(levelkit::decompressStream(archive, 1));
         },
         {ErrorKind::Misuse, 1, levelkit::ErrorStep::DecodingStream}},
        {"counting a view shorter than width x height",
         [] {
             const std::vector<std::uint8_t> bytes(15, 0);
             return statusOf(levelkit::countEvents({bytes, 2, 2}));
         },
         {ErrorKind::Misuse, 1, levelkit::ErrorStep::UsingEventMap}},
        {"swapping tiles without the dictionary",
         [&] {
             LoadedLevel level = loaded(levelkit::LoadInfo);
             return levelkit::swapTiles(level, {});
         },
         {ErrorKind::Misuse, -1, levelkit::ErrorStep::SwappingTiles}},
        {"parsing a header shorter than its 262 bytes",
         [&] { return statusOf(levelkit::parseLevelHeader(std::span(file).first(100))); },
         {ErrorKind::Misuse, -1, levelkit::ErrorStep::ReadingFile}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(testsupport::failsWith(c.call(), c.expected));
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

}  // namespace
