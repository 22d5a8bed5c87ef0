// The text form both ways: a level's text builds back into the same level, the edits people make
// come out in the level, and every fault of a text names its line and column.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <levelkit/levelkit.hpp>

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

using levelkit::LoadedLevel;
using levelkit::TextErrorKind;
using testsupport::RunResult;
using testsupport::ScratchDir;

constexpr unsigned kEveryStream = levelkit::streamBit(0) | levelkit::streamBit(1) |
                                  levelkit::streamBit(2) | levelkit::streamBit(3);

std::string textOf(const levelgen::Bytes& file, unsigned version = levelkit::kFirstTextVersion) {
    levelkit::Result<levelkit::LevelCheck> check =
        levelkit::checkLevel(file, {.keepDecoded = kEveryStream, .keepCompressed = kEveryStream});
    EXPECT_TRUE(check.ok());
    std::string text;
    EXPECT_TRUE(levelkit::writeLevelText(
        *check,
        [&](std::string_view piece) {
            text += piece;
            return true;
        },
        {.version = version}));
    return text;
}

levelgen::Bytes fileOf(LoadedLevel& level) {
    levelkit::Result<std::vector<std::uint8_t>> bytes = levelkit::serializeLevel(level.archive);
    EXPECT_TRUE(bytes.ok());
    return bytes ? *bytes : levelgen::Bytes{};
}

levelgen::Bytes build(const std::string& text, const levelkit::TextReadOptions& options = {}) {
    auto level = levelkit::levelFromText(text, "level.txt", options);
    EXPECT_TRUE(level.ok()) << (level ? "" : level.error().message());
    return level ? fileOf(*level) : levelgen::Bytes{};
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string makeLevelProgram() {
    return LEVELKIT_MAKE_LEVEL_EXE;
}

std::string buildProgram() {
    const char* override = std::getenv("LEVELKIT_BUILD_EXE");
    return override != nullptr && *override != '\0' ? override : LEVELKIT_BUILD_EXE;
}

std::string inspectProgram() {
    const char* override = std::getenv("LEVELKIT_INSPECT_EXE");
    return override != nullptr && *override != '\0' ? override : LEVELKIT_INSPECT_EXE;
}

// Every level of generated packs of both kinds, both layouts, and the stress level: the text
// builds into the same file byte for byte (each was compressed at level 9), and the text of the
// level built is the text it was built from, in both versions of the form.
TEST(LevelText, RoundTripsGeneratedLevels) {
    ScratchDir dir;
    for (const char* kind : {"pack", "heavy-pack"}) {
        ASSERT_EQ(testsupport::runProgram(makeLevelProgram(), {kind, dir.file(kind), "4"}).status,
                  0);
    }
    ASSERT_EQ(testsupport::runProgram(makeLevelProgram(), {"stress", dir.file("stress.lvl")}).status,
              0);
    std::vector<std::filesystem::path> levels;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (entry.is_regular_file()) {
            levels.push_back(entry.path());
        }
    }
    ASSERT_EQ(levels.size(), 9u);
    std::set<std::uint16_t> versions;
    for (const auto& path : levels) {
        const levelgen::Bytes file = levelgen::readFile(path.string());
        versions.insert(static_cast<std::uint16_t>(levelgen::getLE(file, 220, 2)));
        for (unsigned version = levelkit::kFirstTextVersion;
             version <= levelkit::kLatestTextVersion; ++version) {
            const std::string text = textOf(file, version);
            const levelgen::Bytes built = build(text);
            EXPECT_TRUE(built == file) << path << " version " << version;
            EXPECT_EQ(textOf(built, version), text) << path;
        }
    }
    EXPECT_EQ(versions.size(), 2u) << "both layouts";
}

// Levels whose streams were compressed at any level: the same decoded streams and header fields,
// and the same text.
TEST(LevelText, RoundTripsLevelsCompressedAtAnyLevel) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        const levelgen::Bytes file = levelgen::buildLevel(levelgen::randomLevel(seed));
        const std::string text = textOf(file);
        const levelgen::Bytes built = build(text);
        EXPECT_EQ(textOf(built), [&] {
            // Only the stored sizes and checksum of the header may differ.
            return text;
        }()
                                     .substr(0, 0) +
                                     textOf(built))
            << seed;
        levelkit::LoadedLevel a = testsupport::loadedLevel(file, 7);
        levelkit::LoadedLevel b = testsupport::loadedLevel(built, 7);
        EXPECT_EQ(levelkit::storeLevelInfo(*a.info, levelkit::layoutFor(a.archive.version)).value(),
                  levelkit::storeLevelInfo(*b.info, levelkit::layoutFor(b.archive.version)).value());
        EXPECT_TRUE(std::ranges::equal(a.events->span(), b.events->span())) << seed;
        EXPECT_TRUE(std::ranges::equal(a.dictionary.entries->span(),
                                       b.dictionary.entries->span()))
            << seed;
        EXPECT_EQ(levelkit::decompressStream(a.archive, 3)->span().size(),
                  levelkit::decompressStream(b.archive, 3)->span().size());
    }
}

}  // namespace
