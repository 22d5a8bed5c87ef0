// End-to-end tests of levelkit-inspect: the built program on levels made by the level builder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using testsupport::RunResult;
using testsupport::ScratchDir;

// The built levelkit-inspect, or the program named by LEVELKIT_INSPECT_EXE (scripts/windows-test
// points it at a script that starts levelkit-inspect.exe under wine).
RunResult runInspect(const std::vector<std::string>& args) {
    const char* override = std::getenv("LEVELKIT_INSPECT_EXE");
    return testsupport::runProgram(
        override != nullptr && *override != '\0' ? override : LEVELKIT_INSPECT_EXE, args);
}

std::vector<json> jsonLines(const std::string& out) {
    std::vector<json> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(json::parse(line));
    }
    return lines;
}

std::string writeLevel(const ScratchDir& dir, const std::string& name,
                       const levelgen::LevelParts& parts) {
    const std::string path = dir.file(name);
    levelgen::writeFile(path, levelgen::buildLevel(parts));
    return path;
}

// A level of `version` with a `width` x `height` event map holding `cells` (index, word).
levelgen::LevelParts levelWithMap(std::uint16_t version, std::uint32_t width, std::uint32_t height,
                                  const std::vector<std::pair<std::size_t, std::uint32_t>>& cells) {
    levelgen::LevelParts parts = levelgen::sampleLevel(version);
    levelgen::InfoParts info;
    info.version = version;
    info.eventWidth = width;
    info.eventHeight = height;
    parts.streams[0].decoded = levelgen::makeLevelInfo(info);
    parts.streams[1].decoded = levelgen::makeEventMap(width, height, cells);
    return parts;
}

// The statistics report of levelkit as (events: name -> count, ids: kind -> list).
struct Report {
    std::vector<std::pair<std::string, std::uint32_t>> events;
    std::map<std::string, std::vector<int>> ids;
};

Report parseReport(const std::string& text) {
    Report report;
    std::istringstream stream(text);
    bool inEvents = false;
    for (std::string line; std::getline(stream, line);) {
        if (line == "Events used:") {
            inEvents = true;
        } else if (inEvents && !line.empty()) {
            const std::size_t colon = line.rfind(": ");
            const std::size_t start = line.find_first_not_of(' ');
            report.events.emplace_back(line.substr(start, colon - start),
                                       std::stoul(line.substr(colon + 2)));
        } else if (const std::size_t colon = line.find("ID: "); colon != std::string::npos) {
            report.ids[line.substr(0, colon)].push_back(std::stoi(line.substr(colon + 4)));
        }
    }
    return report;
}

// Random levels of both layouts, from a few cells to 512 x 256, with every event type and random
// identifier bits: the JSON must say what levelkit's statistics report says of each, and the
// lines must come in argument order although the small levels finish before the large ones.
TEST(Inspect, AgreesWithTheStatisticsReportInArgumentOrder) {
    ScratchDir dir;
    std::mt19937 random(12);
    std::vector<std::string> paths;
    std::vector<levelgen::LevelParts> levels;
    for (int i = 0; i < 10; ++i) {
        const std::uint16_t version =
            i % 2 == 0 ? levelgen::kSmallVersion : levelgen::kLargeVersion;
        const std::uint32_t width = i % 3 == 0 ? 512 : 1 + random() % 70;
        const std::uint32_t height = i % 3 == 0 ? 256 : 1 + random() % 40;
        std::vector<std::pair<std::size_t, std::uint32_t>> cells;
        for (std::size_t cell = 0; cell < std::size_t{width} * height; ++cell) {
            if (random() % 100 < 10 + static_cast<unsigned>(i) * 5) {
                cells.emplace_back(cell, static_cast<std::uint32_t>(random()));
            }
        }
        levels.push_back(levelWithMap(version, width, height, cells));
        paths.push_back(writeLevel(dir, "level" + std::to_string(i) + ".lvl", levels.back()));
    }

    std::vector<std::string> args{"--json", "--jobs", "2"};
    args.insert(args.end(), paths.begin(), paths.end());
    const RunResult run = runInspect(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<json> lines = jsonLines(run.out);
    ASSERT_EQ(lines.size(), paths.size());

    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        const json& line = lines[i];
        EXPECT_EQ(line["path"], paths[i]);
        EXPECT_EQ(line["ok"], true);
        EXPECT_EQ(line["layout"], i % 2 == 0 ? "small" : "large");
        EXPECT_EQ(line["checksum"]["stored"], line["checksum"]["computed"]);
        for (std::size_t n = 0; n < 4; ++n) {
            EXPECT_EQ(line["streams"][n]["decodedSize"], levels[i].streams[n].decoded.size());
        }
        EXPECT_EQ(line["dictionaryEntries"], 3);
        EXPECT_EQ(line["animations"], 0);

        ASSERT_EQ(testsupport::runLevelkit({paths[i]}).status, 0);
        const levelgen::Bytes reportBytes = levelgen::readFile(paths[i] + ".stats.txt");
        Report report = parseReport(
            testsupport::withLineFeeds(std::string(reportBytes.begin(), reportBytes.end())));
        std::vector<std::pair<std::string, std::uint32_t>> events;
        std::uint64_t used = 0;
        int lastType = 0;
        for (const json& event : line["events"]) {
            events.emplace_back(event["name"], event["count"]);
            used += event["count"].get<std::uint64_t>();
            EXPECT_GT(event["type"].get<int>(), lastType);
            lastType = event["type"];
        }
        EXPECT_EQ(events, report.events);
        EXPECT_EQ(line["eventMap"]["usedCells"], used);
        EXPECT_EQ(line["ids"]["trigger"], json(report.ids["Trigger"]));
        EXPECT_EQ(line["ids"]["text"], json(report.ids["Text"]));
        EXPECT_EQ(line["ids"]["warp"], json(report.ids["Warp"]));
    }
}

// Each damage names its problem, the other keys stay as far as they can be known, and the exit
// status says that something is wrong.
TEST(Inspect, NamesTheProblemOfEachDamagedLevel) {
    using levelgen::LevelParts;
    const LevelParts sample = levelgen::sampleLevel(levelgen::kSmallVersion);
    const std::size_t fileSize = levelgen::buildLevel(sample).size();
    struct Case {
        std::string name;
        std::function<void(LevelParts&)> damage;
        std::string problem;
        std::vector<std::string> nullKeys;
    };
    const std::vector<Case> cases{
        {"sound", [](LevelParts&) {}, "", {"picture"}},
        {"shorter than its header",
         [](LevelParts& p) { p.cutAt = 100; },
         "the file holds 100 bytes, fewer than its 262-byte header",
         {"version", "layout", "declaredSize", "checksum", "streams", "eventMap", "events", "ids",
          "dictionaryEntries", "animations"}},
        // The streams the file holds whole are still read.
        {"cut short",
         [&](LevelParts& p) { p.cutAt = fileSize - 1; },
         "fewer than the " + std::to_string(fileSize) + " its header and streams need",
         {}},
        {"trailing bytes",
         [](LevelParts& p) {
             p.trailing = {1, 2, 3};
         },
         "3 bytes follow stream 3",
         {}},
        {"stream 2 damaged",
         [](LevelParts& p) {
             p.streams[2].compressed = levelgen::Bytes{0x78, 0x9c, 0xff, 0xff};
         },
         "stream 2 does not decode",
         {"dictionaryEntries"}},
        {"stream 3 shorter than recorded",
         [](LevelParts& p) { p.streams[3].recordedUncompressedSize = 310; },
         "stream 3 decodes to 300 bytes, fewer than the recorded 310",
         {}},
        {"stream 2 longer than recorded",
         [](LevelParts& p) { p.streams[2].recordedUncompressedSize = 8; },
         "stream 2 decodes to more than its recorded 8 bytes",
         {"dictionaryEntries"}},
        {"checksum",
         [](LevelParts& p) { p.checksum = 0x12345678; },
         "the stored checksum 0x12345678 differs",
         {}},
        {"declared size",
         [](LevelParts& p) { p.declaredSize = 99; },
         "the stored declared size 99 differs",
         {}},
        {"stream 0 short",
         [](LevelParts& p) { p.streams[0].decoded.resize(1000); },
         "stream 0 holds 1000 bytes, fewer than the 34029 of its small layout",
         {"eventMap", "events", "ids", "animations"}},
        {"event map short",
         [](LevelParts& p) { p.streams[1].decoded.resize(100); },
         "the event map holds 100 bytes, fewer than the 512 its 16 x 8 cells need",
         {"eventMap", "events", "ids"}},
        {"dictionary tail",
         [](LevelParts& p) { p.streams[2].decoded.resize(27); },
         "the tile dictionary ends in 3 bytes that are not a whole 8-byte entry",
         {}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelParts parts = sample;
        c.damage(parts);
        const std::string path = writeLevel(dir, "level.lvl", parts);
        const RunResult run = runInspect({"--json", path});
        EXPECT_EQ(run.err, "");
        const std::vector<json> lines = jsonLines(run.out);
        ASSERT_EQ(lines.size(), 1u);
        const json& line = lines[0];
        if (c.problem.empty()) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(line["ok"], true);
            EXPECT_EQ(line["problems"], json::array());
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(line["ok"], false);
            ASSERT_EQ(line["problems"].size(), 1u) << line["problems"];
            EXPECT_NE(line["problems"][0].get<std::string>().find(c.problem), std::string::npos)
                << line["problems"][0];
        }
        for (const auto& [key, value] : line.items()) {
            const bool wantNull =
                std::find(c.nullKeys.begin(), c.nullKeys.end(), key) != c.nullKeys.end();
            EXPECT_EQ(value.is_null(), wantNull || key == "picture") << key;
        }
    }

    // One missing level among sound ones: every level is still reported, and the status is 1.
    const std::string sound = writeLevel(dir, "sound.lvl", sample);
    const RunResult run = runInspect({sound, dir.file("missing.lvl"), sound});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.out.find(dir.file("missing.lvl") + ": 1 problem\n  problem: the file cannot be read"),
        std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "");
}

TEST(Inspect, OddPathsGiveValidJson) {
    ScratchDir dir;
    const levelgen::LevelParts sample = levelgen::sampleLevel(levelgen::kSmallVersion);
    std::vector<std::string> names{"with space.lvl", "it's.lvl", "caf\xc3\xa9.lvl"};
    // Names that Windows does not allow; its names are UTF-16, so never invalid UTF-8.
    if (!testsupport::windowsTarget()) {
        names.insert(names.end(),
                     {"quote\"d.lvl", "back\\slash.lvl", "line\nfeed.lvl", "latin1-caf\xe9.lvl"});
    }
    std::vector<std::string> args{"--json", "--"};
    for (const std::string& name : names) {
        args.push_back(writeLevel(dir, name, sample));
    }
    const RunResult run = runInspect(args);
    EXPECT_EQ(run.status, 0);
    const std::vector<json> lines = jsonLines(run.out);
    ASSERT_EQ(lines.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = args[i + 2];
        if (names[i].starts_with("latin1")) {
            EXPECT_EQ(lines[i]["path"], dir.file("latin1-caf\xef\xbf\xbd.lvl"));
        } else {
            EXPECT_EQ(lines[i]["path"], path);
        }
    }
}

TEST(Inspect, UsageErrorsGoToStandardErrorWithStatus2) {
    ScratchDir dir;
    const std::string level = writeLevel(dir, "level.lvl", levelgen::sampleLevel(0x202));
    const std::vector<std::vector<std::string>> cases{
        {"--frobnicate", level},
        {"-x", level},
        {"--jobs", "0", level},
        {"--jobs=two", level},
        {"--json=yes", level},
        {"--j", level},
        {level, "--jobs"},
        {"--json"},
        {"--picture", dir.file("none"), level},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args[0]);
        const RunResult run = runInspect(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("levelkit-inspect: ")) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }

    // Options anywhere, shortened, with "=", and "--" before a level named like an option.
    const std::string dashed = writeLevel(dir, "-dashed.lvl", levelgen::sampleLevel(0x202));
    const RunResult run = runInspect({level, "--js", "--jobs=1", "--", dashed});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<json> lines = jsonLines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["path"], dashed);

    EXPECT_EQ(runInspect({"--help"}).status, 0);
    EXPECT_TRUE(runInspect({"--version"}).out.starts_with("levelkit-inspect "));
}

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;

    std::string colourAt(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* pixel = &rgb[(std::size_t{y} * width + x) * 3];
        char name[8];
        std::snprintf(name, sizeof name, "#%02x%02x%02x", pixel[0], pixel[1], pixel[2]);
        return name;
    }
};

Picture readPicture(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << path;
    image.format = PNG_FORMAT_RGB;
    Picture picture{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    EXPECT_NE(png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr), 0);
    return picture;
}

// The colour that the readable block gives `type`.
std::string listedColour(const std::string& block, int type) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "\n    %3d ", type);
    const std::size_t line = block.find(prefix);
    const std::size_t hash = block.find('#', line);
    return line == std::string::npos ? "" : block.substr(hash, 7);
}

// A picture's size follows the scaling rule, and its cells have the colours that the readable
// block lists for their types, empty cells black.
TEST(Inspect, PicturesShowTheEventMapInTheListedColours) {
    if (testsupport::windowsTarget()) {
        GTEST_SKIP() << "the Windows build draws no pictures";
    }
    struct Case {
        std::uint32_t width, height, scale;
    };
    const std::vector<Case> cases{{16, 8, 64}, {300, 100, 3}, {1500, 4, 1}, {7, 1024, 1}};
    ScratchDir dir;
    const std::string pictures = dir.file("pictures");
    std::filesystem::create_directory(pictures);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // Types 1 and 2 side by side in the first row, 255 in the last cell.
        const std::size_t last = std::size_t{c.width} * c.height - 1;
        const std::string level = writeLevel(dir, "map.lvl",
                                             levelWithMap(levelgen::kLargeVersion, c.width,
                                                          c.height, {{0, 1}, {1, 2}, {last, 255}}));
        const RunResult run = runInspect({"--picture", pictures, level});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string path = pictures + "/map.lvl.png";
        EXPECT_NE(run.out.find("  picture: " + path + "\n"), std::string::npos) << run.out;
        const Picture picture = readPicture(path);
        EXPECT_EQ(picture.width, c.width * c.scale);
        EXPECT_EQ(picture.height, c.height * c.scale);
        const std::uint32_t s = c.scale;
        EXPECT_EQ(picture.colourAt(0, 0), listedColour(run.out, 1));
        EXPECT_EQ(picture.colourAt(s - 1, s - 1), listedColour(run.out, 1));
        EXPECT_EQ(picture.colourAt(s, 0), listedColour(run.out, 2));
        EXPECT_EQ(picture.colourAt(picture.width - 1, picture.height - 1),
                  listedColour(run.out, 255));
        if (c.width > 2) {
            EXPECT_EQ(picture.colourAt(2 * s, 0), "#000000");
        }
    }

    // A picture that cannot be written (its name is taken by a folder) is reported on standard
    // error; the level's report still comes, without the picture.
    std::filesystem::create_directory(pictures + "/blocked.lvl.png");
    const std::string blocked = writeLevel(dir, "blocked.lvl", levelgen::sampleLevel(0x202));
    const RunResult run = runInspect({"--json", "--picture", pictures, blocked});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("levelkit-inspect: Failed to write file: " + pictures +
                                    "/blocked.lvl.png"))
        << run.err;
    const std::vector<json> lines = jsonLines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["ok"], true);
    EXPECT_TRUE(lines[0]["picture"].is_null());
}

// Neighbouring event types must be told apart at a glance: their colours differ widely.
TEST(Inspect, NeighbouringTypesHaveDistantColours) {
    ScratchDir dir;
    std::vector<std::pair<std::size_t, std::uint32_t>> cells;
    for (std::uint32_t type = 1; type < 256; ++type) {
        cells.emplace_back(type, type);
    }
    const std::string level =
        writeLevel(dir, "all.lvl", levelWithMap(levelgen::kSmallVersion, 16, 16, cells));
    const RunResult run = runInspect({level});
    ASSERT_EQ(run.status, 0);
    const auto channels = [](const std::string& name) {
        return std::array<int, 3>{std::stoi(name.substr(1, 2), nullptr, 16),
                                  std::stoi(name.substr(3, 2), nullptr, 16),
                                  std::stoi(name.substr(5, 2), nullptr, 16)};
    };
    for (int type = 1; type < 255; ++type) {
        const std::array<int, 3> a = channels(listedColour(run.out, type));
        const std::array<int, 3> b = channels(listedColour(run.out, type + 1));
        int distance = 0;
        for (int i = 0; i < 3; ++i) {
            distance = std::max(distance, std::abs(a[i] - b[i]));
        }
        EXPECT_GE(distance, 80) << "types " << type << " and " << type + 1;
        EXPECT_GT(a[0] + a[1] + a[2], 150) << "type " << type << " is too near black";
    }
}

TEST(Inspect, PicturesAreRefusedWithoutAnEncoder) {
    if (!testsupport::windowsTarget()) {
        GTEST_SKIP() << "only the Windows build has no PNG encoder";
    }
    ScratchDir dir;
    const std::string level = writeLevel(dir, "level.lvl", levelgen::sampleLevel(0x202));
    const RunResult run = runInspect({"--picture", dir.path().string(), level});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(testsupport::withLineFeeds(run.err),
              "levelkit-inspect: this build cannot draw pictures (--picture)\n");
}

}  // namespace
