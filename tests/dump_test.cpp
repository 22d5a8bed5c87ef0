// levelkit-inspect --dump: the text form of a level, read back line by line, and what git shows
// of a change to a level when the dump is its diff driver.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

using testsupport::RunResult;
using testsupport::ScratchDir;

std::string inspectProgram() {
    const char* override = std::getenv("LEVELKIT_INSPECT_EXE");
    return override != nullptr && *override != '\0' ? override : LEVELKIT_INSPECT_EXE;
}

RunResult runInspect(const std::vector<std::string>& args) {
    return testsupport::runProgram(inspectProgram(), args);
}

// The program `name` as the shell finds it; empty when it is not installed. A folder of PATH that
// cannot be read (root's own, for an ordinary user) is skipped, as the shell skips it.
std::string inPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path program = std::filesystem::path(folder) / name;
        std::error_code unreadable;
        if (!folder.empty() && std::filesystem::is_regular_file(program, unreadable)) {
            return program.string();
        }
    }
    return "";
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool hasLineStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.starts_with(prefix); });
}

std::string hexBytes(const levelgen::Bytes& bytes, std::size_t from, std::size_t count) {
    std::string text;
    for (std::size_t i = from; i < from + count; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02x", bytes[i]);
        text += byte;
    }
    return text;
}

// The sample level: its header as the dump shows it, every event, every dictionary entry, and
// stream 3 line by line; the same text whatever the file is called, and level after level in one
// run.
TEST(Dump, ShowsEveryFieldOfASoundLevel) {
    ScratchDir dir;
    const levelgen::LevelParts parts = levelgen::sampleLevel(levelgen::kSmallVersion);
    const levelgen::Bytes file = levelgen::buildLevel(parts);
    levelgen::writeFile(dir.file("castle.lvl"), file);
    const RunResult run = runInspect({"--dump", dir.file("castle.lvl")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "levelkit-dump 1");

    const levelkit::LevelArchive archive = testsupport::parsedLevel(file);
    char text[160];
    std::snprintf(text, sizeof text, "header checksum: 0x%08x", archive.checksum);
    EXPECT_TRUE(hasLine(lines, text));
    EXPECT_TRUE(hasLine(lines, "header declaredSize: " + std::to_string(file.size())));
    EXPECT_TRUE(hasLine(lines, "header version: 514 (0x0202), small layout"));
    EXPECT_TRUE(hasLine(lines, "header opaqueB:" + hexBytes(file, 180, 4)));
    EXPECT_TRUE(hasLine(lines, "header opaqueA 00a0:" + hexBytes(file, 160, 20)));
    EXPECT_TRUE(hasLine(lines, "info animCount: 2"));

    // Events in row-major order, each with its identifiers and its whole word.
    std::vector<std::string> events;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(events),
                 [](const std::string& line) { return line.starts_with("event "); });
    EXPECT_EQ(events, (std::vector<std::string>{
                          "event 3 0 95 Scenery Trigger Crate | trigger 3 | 0x0000305f",
                          "event 4 1 201 Villain (robot boss) | text 2 1 | 0x000120c9",
                          "event 8 2 230 Warp | warp 7 | 0x000070e6",
                          "event 9 2 230 Warp | warp 5 | 0x000050e6",
                          "event 12 3 21 Trigger Rock | 0x00000015",
                          "event 13 3 21 Trigger Rock | 0x00000015",
                          "event 4 6 45 Gold Coin | 0x0000002d",
                      }));
    // Flag bits above the tile number stay visible.
    EXPECT_TRUE(hasLine(lines, "tile 2: 4 5 6 7+0x4000"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("animation 1: ") && line.ends_with(", 2 frames: 5+0x8000 6");
    }));

    // Stream 3, 32 bytes a line at hex offsets, is the decoded stream byte for byte.
    const levelgen::Bytes& stream3 = parts.streams[3].decoded;
    std::vector<std::string> expected;
    for (std::size_t at = 0; at < stream3.size(); at += 32) {
        std::snprintf(text, sizeof text, "stream 3 %04zx:", at);
        expected.push_back(text +
                           hexBytes(stream3, at, std::min<std::size_t>(32, stream3.size() - at)));
    }
    std::vector<std::string> stream3Lines;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(stream3Lines),
                 [](const std::string& line) { return line.starts_with("stream 3 "); });
    EXPECT_EQ(stream3Lines, expected);
    EXPECT_FALSE(hasLineStarting(lines, "problem:"));

    // The path is not part of the text: git hands the driver temporary names.
    std::filesystem::create_directory(dir.path() / "elsewhere");
    levelgen::writeFile(dir.file("elsewhere/other name.lvl"), file);
    EXPECT_EQ(runInspect({"--dump", dir.file("elsewhere/other name.lvl")}).out, run.out);
    EXPECT_EQ(runInspect({"--dump", dir.file("castle.lvl"), dir.file("castle.lvl")}).out,
              run.out + run.out);
    // The dump is the only output there can be.
    EXPECT_EQ(runInspect({"--dump", "--json", dir.file("castle.lvl")}).status, 2);
}

// A damaged level still shows what can be read (a stream the model cannot take as its hex), then
// exactly the problems the report names; the exit status says that something is wrong.
TEST(Dump, DamagedLevelsShowWhatCanBeReadAndTheirProblems) {
    struct Case {
        std::string kind;
        std::vector<std::string> present;  // line beginnings that must be there
        std::vector<std::string> absent;   // and those that must not
    };
    const std::vector<Case> cases{
        // Cut in stream 3: the streams before it are whole and read.
        {"short-file",
         {"header checksum: ", "info animCount: 2", "event 3 0 95 ", "tile 0: "},
         {"stream "}},
        {"stream-corrupt",
         {"info animCount: 2", "stream 1 compressed: 78", "tile 0: ", "stream 3 0000:"},
         {"event "}},
        {"stream-overrun", {"stream 1 compressed 0000: 78", "tile 0: "}, {"event "}},
        {"info-too-short", {"stream 0 0000: ", "stream 1 0000: ", "tile 0: "}, {"info ", "event "}},
        {"event-map-too-short", {"info layerWidth: ", "stream 1 0000: ", "tile 0: "}, {"event "}},
        {"not a level", {}, {"header ", "info ", "stream "}},
        {"missing", {}, {"header "}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string path = dir.file(c.kind + ".lvl");
        if (c.kind == "not a level") {
            levelgen::writeFile(path, levelgen::Bytes(100, 7));
        } else if (c.kind != "missing") {
            levelgen::writeFile(path, levelgen::buildLevel(*levelgen::damagedLevel(c.kind)));
        }
        const RunResult run = runInspect({"--dump", path});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "");
        const std::vector<std::string> lines = linesOf(run.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "levelkit-dump 1");
        for (const std::string& prefix : c.present) {
            EXPECT_TRUE(hasLineStarting(lines, prefix)) << prefix;
        }
        for (const std::string& prefix : c.absent) {
            EXPECT_FALSE(hasLineStarting(lines, prefix)) << prefix;
        }
        // The last lines are the problems, as the report gives them.
        const nlohmann::json report = nlohmann::json::parse(runInspect({"--json", path}).out);
        const std::size_t count = report["problems"].size();
        ASSERT_GE(count, 1u);
        ASSERT_GE(lines.size(), count + 1);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(lines[lines.size() - count + i],
                      "problem: " + report["problems"][i].get<std::string>());
        }
    }
}

// The diff driver: git shows a moved event as its old and new lines, and the header lines whose
// values the save had to change, and nothing else.
TEST(Dump, GitDiffOfAMovedEvent) {
    const std::string gitProgram = inPath("git");
    ASSERT_NE(gitProgram, "") << "git is not installed";
    ScratchDir dir;
    const std::string repo = dir.path().string();
    const auto git = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all{"-C", repo,
                                     "-c", "user.name=levelkit",
                                     "-c", "user.email=levelkit@localhost",
                                     "-c", "core.pager=cat"};
        all.insert(all.end(), args.begin(), args.end());
        const RunResult run = testsupport::runProgram(gitProgram, all);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    };
    git({"init", "-q"});
    git({"config", "diff.levelkit.textconv", "'" + inspectProgram() + "' --dump"});
    git({"config", "diff.levelkit.cachetextconv", "true"});
    const std::string attributes = "*.lvl diff=levelkit\n";
    levelgen::writeFile(dir.file(".gitattributes"),
                        levelgen::Bytes(attributes.begin(), attributes.end()));
    const std::string path = dir.file("castle.lvl");
    levelgen::writeFile(path, levelgen::buildLevel(levelgen::sampleLevel(levelgen::kSmallVersion)));
    git({"add", ".gitattributes", "castle.lvl"});
    git({"commit", "-q", "-m", "a level"});

    // Move the warp at (8, 2) to (10, 5) with the library.
    levelkit::Result<levelkit::LoadedLevel> level =
        levelkit::loadLevelFile(path, levelkit::LoadInfo | levelkit::LoadEvents);
    ASSERT_TRUE(level.ok());
    const levelkit::LevelArchive& before = level->archive;
    const std::uint32_t oldChecksum = before.checksum;
    const std::uint32_t oldSize = before.declaredSize;
    const levelkit::StreamEntry oldStream1 = before.streams[1];
    levelkit::Result<levelkit::MutableEventMapView> map = levelkit::mutableEventMapOf(*level);
    ASSERT_TRUE(map.ok());
    const levelkit::EventWord warp = levelkit::eventAt(*map, 8, 2);
    ASSERT_TRUE(levelkit::setEventAt(*map, 8, 2, 0).ok());
    ASSERT_TRUE(levelkit::setEventAt(*map, 10, 5, warp).ok());
    ASSERT_TRUE(
        levelkit::saveLevelFile(*level, path, {.mode = levelkit::EncodeMode::WhenChanged}).ok());
    const levelkit::LevelArchive& after = level->archive;

    std::set<std::string> expected{"-event 8 2 230 Warp | warp 7 | 0x000070e6",
                                   "+event 10 5 230 Warp | warp 7 | 0x000070e6"};
    const auto changed = [&](const std::string& oldLine, const std::string& newLine) {
        if (oldLine != newLine) {
            expected.insert("-" + oldLine);
            expected.insert("+" + newLine);
        }
    };
    char oldText[64];
    char newText[64];
    std::snprintf(oldText, sizeof oldText, "header checksum: 0x%08x", oldChecksum);
    std::snprintf(newText, sizeof newText, "header checksum: 0x%08x", after.checksum);
    changed(oldText, newText);
    changed("header declaredSize: " + std::to_string(oldSize),
            "header declaredSize: " + std::to_string(after.declaredSize));
    changed("header stream 1: " + std::to_string(oldStream1.compressedSize) + " compressed, " +
                std::to_string(oldStream1.uncompressedSize) + " decoded",
            "header stream 1: " + std::to_string(after.streams[1].compressedSize) +
                " compressed, " + std::to_string(after.streams[1].uncompressedSize) + " decoded");
    EXPECT_GE(expected.size(), 4u);  // the checksum cannot stay the same

    const std::string diff = git({"diff", "--no-color", "-U0", "--", "castle.lvl"});
    std::set<std::string> shown;
    for (const std::string& line : linesOf(diff)) {
        if ((line.starts_with("-") || line.starts_with("+")) && !line.starts_with("---") &&
            !line.starts_with("+++")) {
            shown.insert(line);
        }
    }
    EXPECT_EQ(shown, expected) << diff;
}

}  // namespace
