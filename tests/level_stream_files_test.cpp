// Split and fuse as library calls: what they did to each stream comes back as facts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <levelkit/levelkit.hpp>

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

using levelkit::RawStreamState;

TEST(StreamFiles, SplitAndFuseReportEachStream) {
    testsupport::ScratchDir dir;
    const std::string level = dir.file("castle.lvl");
    // The checks below expect stream 1 of this level to fail decoding and streams 0, 2 and 3 to
    // decode; the parts keep each stream's decoded bytes to compare sizes against.
    levelgen::LevelParts parts = *levelgen::damagedLevel("stream-corrupt");
    levelgen::writeFile(level, levelgen::buildLevel(parts));

    const levelkit::Result<levelkit::RawStreamReport> split = levelkit::splitLevelFile(level);
    ASSERT_TRUE(testsupport::succeeded(split));
    // Stream 1 is left out here: the split succeeds as a whole even though one stream failed, and
    // each decoded stream reports the size of its decoded bytes.
    for (std::size_t n : {0u, 2u, 3u}) {
        EXPECT_EQ(split->streams[n].state, RawStreamState::Done);
        EXPECT_EQ(split->streams[n].size, parts.streams[n].decoded.size());
    }
    ASSERT_EQ(split->streams[1].state, RawStreamState::Failed);
    // firstFailure points into the report, at stream 1's stored error, so comparing addresses
    // shows it is that error and not a copy.
    EXPECT_EQ(split->firstFailure(), &*split->streams[1].error);
    EXPECT_EQ(split->firstFailure()->message(),
              level + ": stream 1 does not decode (corrupt data)");
    // A failed stream leaves no raw stream file, which is why the fuse below reports stream 1 as
    // Missing.
    EXPECT_FALSE(std::filesystem::exists(levelkit::rawStreamFileName(level, 1)));

    // Fuse: stream 1 has no raw stream file and is kept; an empty one cannot be compressed.
    levelgen::writeFile(levelkit::rawStreamFileName(level, 3), {});
    const levelkit::Result<levelkit::RawStreamReport> fused = levelkit::fuseLevelFile(level);
    ASSERT_TRUE(testsupport::succeeded(fused));
    EXPECT_EQ(fused->streams[0].state, RawStreamState::Done);
    EXPECT_EQ(fused->streams[1].state, RawStreamState::Missing);
    ASSERT_EQ(fused->streams[3].state, RawStreamState::Failed);
    const levelkit::Error& empty = *fused->streams[3].error;
    EXPECT_EQ(empty.kind, levelkit::ErrorKind::EmptyInput);
    EXPECT_EQ(empty.step, levelkit::ErrorStep::Compressing);
    EXPECT_EQ(empty.path, levelkit::rawStreamFileName(level, 3));
    // Stream 3 failing leaves levelWrite false, though the fuse call itself still succeeds.
    EXPECT_FALSE(fused->levelWrite);

    const levelkit::Result<levelkit::RawStreamReport> missing =
        levelkit::splitLevelFile(dir.file("none.lvl"));
    // A file that cannot be opened fails the whole call instead of giving a per-stream report.
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, levelkit::ErrorKind::CannotOpen);
}

}  // namespace
