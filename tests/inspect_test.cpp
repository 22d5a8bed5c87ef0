// End-to-end tests of levelkit-inspect: the built program on levels made by the level builder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using testsupport::RunResult;
using testsupport::ScratchDir;

// The built levelkit-inspect, or the program named by LEVELKIT_INSPECT_EXE (scripts/windows-test
// points it at a script that starts levelkit-inspect.exe under wine).
RunResult runInspect(const std::vector<std::string>& args,
                     const testsupport::RunOptions& options = {}) {
    const char* override = std::getenv("LEVELKIT_INSPECT_EXE");
    return testsupport::runProgram(
        override != nullptr && *override != '\0' ? override : LEVELKIT_INSPECT_EXE, args, options);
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

    // The readable blocks escape control characters as JSON does, so that no name starts a line.
    if (!testsupport::windowsTarget()) {
        const std::string forged =
            writeLevel(dir, "evil\nforged.lvl: sound\n\x1b[2J\t.lvl", sample);
        const RunResult text = runInspect({forged});
        EXPECT_EQ(text.status, 0);
        EXPECT_TRUE(text.out.starts_with(dir.file("evil\\nforged.lvl: sound\\n\\u001b[2J\\t.lvl") +
                                         ": sound\n"))
            << text.out;
        EXPECT_EQ(text.out.find("\nforged"), std::string::npos);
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

    // A picture whose name is taken by a folder: refused before any level is read.
    std::filesystem::create_directory(pictures + "/blocked.lvl.png");
    const std::string blocked = writeLevel(dir, "blocked.lvl", levelgen::sampleLevel(0x202));
    const RunResult run = runInspect({"--json", "--picture", pictures, blocked});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.starts_with("levelkit-inspect: '" + pictures +
                                    "/blocked.lvl.png' is not a regular file"))
        << run.err;
    EXPECT_EQ(run.out, "");
}

// CIELAB (D65) of an sRGB colour "#rrggbb".
std::array<double, 3> cielab(const std::string& name) {
    std::array<double, 3> linear{};
    for (int i = 0; i < 3; ++i) {
        const double c = std::stoi(name.substr(1 + 2 * i, 2), nullptr, 16) / 255.0;
        linear[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    const auto [r, g, b] = linear;
    const auto f = [](double t) {
        return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    };
    const double fx = f((0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047);
    const double fy = f(0.2126729 * r + 0.7151522 * g + 0.0721750 * b);
    const double fz = f((0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// The CIEDE2000 colour difference (Sharma, Wu and Dalal's formulation).
double ciede2000(const std::array<double, 3>& one, const std::array<double, 3>& two) {
    const double pi = std::acos(-1.0);
    const auto radians = [pi](double degrees) { return degrees * pi / 180; };
    const auto pow7 = [](double x) { return std::pow(x, 7); };
    const double meanC = (std::hypot(one[1], one[2]) + std::hypot(two[1], two[2])) / 2;
    const double g = 0.5 * (1 - std::sqrt(pow7(meanC) / (pow7(meanC) + pow7(25))));
    const double a1 = (1 + g) * one[1], a2 = (1 + g) * two[1];
    const double c1 = std::hypot(a1, one[2]), c2 = std::hypot(a2, two[2]);
    const auto hue = [pi](double b, double a) {
        const double h = std::atan2(b, a) * 180 / pi;
        return h < 0 ? h + 360 : h;
    };
    const double h1 = c1 == 0 ? 0 : hue(one[2], a1), h2 = c2 == 0 ? 0 : hue(two[2], a2);
    double dh = 0, meanH = h1 + h2;
    if (c1 * c2 != 0) {
        dh = h2 - h1 > 180 ? h2 - h1 - 360 : h2 - h1 < -180 ? h2 - h1 + 360 : h2 - h1;
        meanH = std::abs(h1 - h2) <= 180 ? (h1 + h2) / 2
                : h1 + h2 < 360          ? (h1 + h2 + 360) / 2
                                         : (h1 + h2 - 360) / 2;
    }
    const double dL = two[0] - one[0], dC = c2 - c1;
    const double dH = 2 * std::sqrt(c1 * c2) * std::sin(radians(dh / 2));
    const double meanL = (one[0] + two[0]) / 2, meanCp = (c1 + c2) / 2;
    const double t = 1 - 0.17 * std::cos(radians(meanH - 30)) +
                     0.24 * std::cos(radians(2 * meanH)) + 0.32 * std::cos(radians(3 * meanH + 6)) -
                     0.20 * std::cos(radians(4 * meanH - 63));
    const double sL =
        1 + 0.015 * (meanL - 50) * (meanL - 50) / std::sqrt(20 + (meanL - 50) * (meanL - 50));
    const double sC = 1 + 0.045 * meanCp, sH = 1 + 0.015 * meanCp * t;
    const double rT = -2 * std::sqrt(pow7(meanCp) / (pow7(meanCp) + pow7(25))) *
                      std::sin(radians(60 * std::exp(-std::pow((meanH - 275) / 25, 2))));
    return std::sqrt(std::pow(dL / sL, 2) + std::pow(dC / sC, 2) + std::pow(dH / sH, 2) +
                     rT * (dC / sC) * (dH / sH));
}

TEST(Inspect, Ciede2000AgreesWithPublishedPairs) {
    // From Sharma, Wu and Dalal's test data: pairs 1, 7, 17 and 25.
    struct Pair {
        std::array<double, 3> one, two;
        double difference;
    };
    for (const Pair& pair :
         std::vector<Pair>{{{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
                           {{50, 0, 0}, {50, -1, 2}, 2.3669},
                           {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
                           {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644}}) {
        EXPECT_NEAR(ciede2000(pair.one, pair.two), pair.difference, 1e-4);
    }
}

// Any two event types must be told apart at a glance wherever they meet, and every type against
// the black of an empty cell: each pair of colours in use, black included, is at least 7.3 apart
// by CIEDE2000, and every event colour has a CIELAB lightness of 30 or more.
TEST(Inspect, AnyTwoTypesHaveDistantColours) {
    ScratchDir dir;
    std::vector<std::pair<std::size_t, std::uint32_t>> cells;
    for (std::uint32_t type = 1; type < 256; ++type) {
        cells.emplace_back(type, type);
    }
    const std::string level =
        writeLevel(dir, "all.lvl", levelWithMap(levelgen::kSmallVersion, 16, 16, cells));
    const RunResult run = runInspect({level});
    ASSERT_EQ(run.status, 0);
    std::vector<std::array<double, 3>> colours{cielab("#000000")};
    for (int type = 1; type < 256; ++type) {
        colours.push_back(cielab(listedColour(run.out, type)));
        EXPECT_GE(colours.back()[0], 30) << "type " << type << " is too dark";
    }
    double smallest = 100;
    for (std::size_t one = 0; one < colours.size(); ++one) {
        for (std::size_t two = one + 1; two < colours.size(); ++two) {
            const double difference = ciede2000(colours[one], colours[two]);
            smallest = std::min(smallest, difference);
            EXPECT_GE(difference, 7.3) << "types " << one << " and " << two;
        }
    }
    RecordProperty("smallest_difference", std::to_string(smallest));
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

// The width and height in a PNG file's header, read without a decoder, whose default limits
// refuse sides over a million pixels.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& path) {
    const levelgen::Bytes png = levelgen::readFile(path);
    const auto bigEndian = [&](std::size_t at) {
        return std::uint32_t{png.at(at)} << 24 | std::uint32_t{png.at(at + 1)} << 16 |
               std::uint32_t{png.at(at + 2)} << 8 | png.at(at + 3);
    };
    return {bigEndian(16), bigEndian(20)};
}

// Writes `bytes` into the FIFO at `path` once a reader opens it, after `delay`.
std::thread feedFifo(const std::string& path, levelgen::Bytes bytes,
                     std::chrono::milliseconds delay = {}) {
    return std::thread([path, bytes = std::move(bytes), delay] {
        std::this_thread::sleep_for(delay);
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n <= 0) {
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
}

// Pictures are named after their levels, refuse what is not a regular file without opening it,
// and come for maps of any side a PNG can hold.
TEST(Inspect, PictureNamesTargetsAndSides) {
    if (testsupport::windowsTarget()) {
        GTEST_SKIP() << "the Windows build draws no pictures";
    }
    ScratchDir dir;
    const std::string pictures = dir.file("pictures");
    std::filesystem::create_directory(pictures);
    const levelgen::LevelParts sample = levelgen::sampleLevel(levelgen::kSmallVersion);

    // Names too long for ".png": the first bytes, "~" and a hash, 255 bytes in all; names that
    // differ only at their ends keep pictures of their own.
    const std::string stem(245, 'x');
    std::vector<std::string> args{"--json", "--picture", pictures};
    for (const std::string& name :
         {stem + "-first.lvl", stem + "-other.lvl",
          std::string(241, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.lvl"}) {
        args.push_back(writeLevel(dir, name, sample));
    }
    const RunResult named = runInspect(args);
    EXPECT_EQ(named.status, 0) << named.err;
    std::vector<std::string> names;
    for (const json& line : jsonLines(named.out)) {
        ASSERT_TRUE(line["picture"].is_string()) << line;
        const std::string name =
            std::filesystem::path(line["picture"].get<std::string>()).filename();
        EXPECT_LE(name.size(), 255u) << name;
        EXPECT_TRUE(name.starts_with(std::string(241, 'x'))) << name;
        EXPECT_TRUE(name.ends_with(".png")) << name;
        EXPECT_EQ(name[name.size() - 13], '~') << name;
        EXPECT_TRUE(testsupport::exists(pictures + "/" + name));
        names.push_back(name);
    }
    ASSERT_EQ(names.size(), 3u);
    EXPECT_NE(names[0], names[1]);
    // Cut back to a whole character: the first 242 bytes would end inside the first "\xc3\xa9".
    EXPECT_EQ(names[2].size(), 254u) << names[2];

    // A FIFO where the picture would go: refused before any level is read.
    const std::string level = writeLevel(dir, "planted.lvl", sample);
    ASSERT_EQ(::mkfifo((pictures + "/planted.lvl.png").c_str(), 0666), 0);
    const RunResult planted = runInspect({"--picture", pictures, level});
    EXPECT_EQ(planted.status, 2);
    EXPECT_EQ(planted.err, "levelkit-inspect: '" + pictures +
                               "/planted.lvl.png' is not a regular file: no picture is written "
                               "there (see 'levelkit-inspect --help')\n");
    EXPECT_EQ(planted.out, "");

    // A side over a million cells, past libpng's default limit.
    const std::string wide =
        writeLevel(dir, "wide.lvl",
                   levelWithMap(levelgen::kSmallVersion, 1'000'001, 1, {{0, 1}, {1'000'000, 255}}));
    const RunResult drawn = runInspect({"--picture", pictures, wide});
    EXPECT_EQ(drawn.status, 0) << drawn.out << drawn.err;
    EXPECT_EQ(pngSize(pictures + "/wide.lvl.png"), std::make_pair(1'000'001u, 1u));
}

// An output never replaces one of the levels (by any name), nor an existing file that is not an
// output of its kind: such a run is refused before any level is read, and every file stays as it
// was. An earlier report or picture is replaced.
TEST(Inspect, OutputsNeverReplaceALevelOrAForeignFile) {
    ScratchDir dir;
    const levelgen::LevelParts sample = levelgen::sampleLevel(levelgen::kSmallVersion);
    const std::string a = writeLevel(dir, "a.lvl", sample);
    const std::string b = writeLevel(dir, "b.lvl", sample);
    const std::string pictures = dir.file("pictures");
    std::filesystem::create_directory(pictures);
    const std::string notes = dir.file("notes.html");
    levelgen::writeFile(notes, levelgen::Bytes{'<', 'p', '>'});
    const std::string link = dir.file("link.html");
    std::filesystem::create_symlink(a, link);
    const std::string foreignPicture = pictures + "/b.lvl.png";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string refused;  // the path the message names
    };
    const std::vector<Case> cases = {
        {"the report named first, as a glob gives it", {"--html", a, b}, a},
        {"the report named as a level twice", {"--html", a, a, b}, a},
        {"a link to a level", {"--html", link, a}, link},
        {"a foreign file", {"--html", notes, a}, notes},
        {"a picture over a foreign file", {"--picture", pictures, b}, foreignPicture},
    };
    levelgen::writeFile(foreignPicture, levelgen::Bytes{1, 2, 3});
    const levelgen::Bytes level = levelgen::readFile(a);
    for (const Case& c : cases) {
        if (testsupport::windowsTarget() && c.args.front() == "--picture") {
            continue;  // the Windows build draws no pictures
        }
        SCOPED_TRACE(c.name);
        const RunResult run = runInspect(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("levelkit-inspect: '" + c.refused + "' ")) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(levelgen::readFile(a) == level);
        EXPECT_TRUE(levelgen::readFile(b) == level);
        EXPECT_TRUE(levelgen::readFile(notes) == (levelgen::Bytes{'<', 'p', '>'}));
        EXPECT_TRUE(levelgen::readFile(foreignPicture) == (levelgen::Bytes{1, 2, 3}));
    }
    // Its own earlier outputs are replaced.
    std::filesystem::remove(foreignPicture);
    const std::string report = dir.file("report.html");
    for (int run = 0; run < 2; ++run) {
        const std::vector<std::string> args =
            testsupport::windowsTarget()
                ? std::vector<std::string>{"--html", report, b}
                : std::vector<std::string>{"--html", report, "--picture", pictures, b};
        const RunResult again = runInspect(args);
        EXPECT_EQ(again.status, 0) << again.err;
    }
}

// "-" reads standard input, and a FIFO or a process substitution is read as a stream, with the
// same findings as the file it carries.
TEST(Inspect, ReadsLevelsFromPipes) {
    if (testsupport::windowsTarget()) {
        GTEST_SKIP() << "FIFOs and bash are tried on Linux";
    }
    ScratchDir dir;
    levelgen::LevelParts sample = levelgen::sampleLevel(levelgen::kSmallVersion);
    const levelgen::Bytes sound = levelgen::buildLevel(sample);
    levelgen::LevelParts withTrailing = sample;
    withTrailing.trailing = levelgen::Bytes(70'000, 7);
    const levelgen::Bytes trailing = levelgen::buildLevel(withTrailing);
    const levelgen::Bytes cut(sound.begin(), sound.end() - 1);
    const levelgen::Bytes headerOnly(sound.begin(), sound.begin() + 100);
    struct Case {
        std::string name;
        const levelgen::Bytes& bytes;
        std::string problem;  // empty: sound
    };
    const std::vector<Case> cases{
        {"sound", sound, ""},
        {"trailing", trailing, "70000 bytes follow stream 3"},
        {"cut", cut,
         "the file holds " + std::to_string(cut.size()) + " bytes, fewer than the " +
             std::to_string(sound.size()) + " its header and streams need"},
        {"header", headerOnly, "the file holds 100 bytes, fewer than its 262-byte header"},
    };
    const std::string file = dir.file("level.lvl");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        levelgen::writeFile(file, c.bytes);
        const auto check = [&](const RunResult& run, const std::string& path) {
            const std::vector<json> lines = jsonLines(run.out);
            ASSERT_EQ(lines.size(), 1u) << run.out << run.err;
            EXPECT_EQ(lines[0]["path"], path);
            EXPECT_EQ(run.status, c.problem.empty() ? 0 : 1);
            if (c.problem.empty()) {
                EXPECT_EQ(lines[0]["problems"], json::array());
                EXPECT_EQ(lines[0]["checksum"]["computed"], lines[0]["checksum"]["stored"]);
            } else {
                EXPECT_EQ(lines[0]["problems"], json::array({c.problem}));
            }
        };
        testsupport::RunOptions fromFile;
        fromFile.standardInput = file;
        check(runInspect({"--json", "-"}, fromFile), "-");

        std::thread writer = feedFifo(fifo, c.bytes);
        check(runInspect({"--json", fifo}), fifo);
        writer.join();

        const RunResult substituted = testsupport::runProgram(
            "/bin/bash", {"-c", std::string(LEVELKIT_INSPECT_EXE) + " --json <(cat \"$0\")", file});
        const std::vector<json> lines = jsonLines(substituted.out);
        ASSERT_EQ(lines.size(), 1u) << substituted.err;
        check(substituted, lines[0]["path"]);
    }
}

// With its output held up by a FIFO that gives its level late, a run of large levels with
// pictures holds no more than the work in progress and the small PNGs that wait: not a full
// drawing or a worst-case PNG buffer per waiting level.
TEST(Inspect, WaitingPicturesHoldOnlyTheirPng) {
    if (testsupport::windowsTarget()) {
        GTEST_SKIP() << "the Windows build draws no pictures";
    }
    if (testsupport::kSanitized) {
        GTEST_SKIP() << "sanitizers keep freed memory resident";
    }
    ScratchDir dir;
    const std::string pictures = dir.file("pictures");
    std::filesystem::create_directory(pictures);
    std::vector<std::pair<std::size_t, std::uint32_t>> cells;
    for (std::size_t cell = 0; cell < 2048 * 2048; cell += 4099) {
        cells.emplace_back(cell, static_cast<std::uint32_t>(cell % 255 + 1));
    }
    const levelgen::Bytes large =
        levelgen::buildLevel(levelWithMap(levelgen::kLargeVersion, 2048, 2048, cells));
    std::vector<std::string> args{"--json", "--jobs", "2", "--picture", pictures};
    const std::string fifo = dir.file("first.lvl");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    args.push_back(fifo);
    for (int i = 0; i < 16; ++i) {
        args.push_back(dir.file("large" + std::to_string(i) + ".lvl"));
        levelgen::writeFile(args.back(), large);
    }

    const RunResult one = runInspect({"--json", "--picture", pictures, args.back()});
    ASSERT_EQ(one.status, 0) << one.err;
    // The FIFO's level comes once the others have had time to finish and wait.
    std::thread writer = feedFifo(fifo, levelgen::buildLevel(levelgen::sampleLevel(0x202)),
                                  std::chrono::milliseconds(3000));
    const RunResult all = runInspect(args);
    writer.join();
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(jsonLines(all.out).size(), 17u);
    // Two workers, each with one level's working set; the waiting PNGs are a few kB each.
    EXPECT_LE(all.peakResidentKiB, 2.5 * static_cast<double>(one.peakResidentKiB))
        << "one level: " << one.peakResidentKiB << " KiB";
}

// However little memory there is, the run ends with 0, 1 or 2 and every line it printed whole:
// a level that memory cannot be found for is that level's problem.
TEST(Inspect, NeverAbortsWhenMemoryRunsOut) {
    if (testsupport::windowsTarget()) {
        GTEST_SKIP() << "the limit would bind the emulator, not the program";
    }
    if (testsupport::kSanitized) {
        GTEST_SKIP() << "sanitizers cannot run under an address-space limit";
    }
    ScratchDir dir;
    const std::string pictures = dir.file("pictures");
    std::filesystem::create_directory(pictures);
    std::vector<std::pair<std::size_t, std::uint32_t>> cells;
    for (std::size_t cell = 0; cell < 1024 * 1024; cell += 20) {
        cells.emplace_back(cell, static_cast<std::uint32_t>(cell * 2654435761u));
    }
    const levelgen::Bytes large =
        levelgen::buildLevel(levelWithMap(levelgen::kLargeVersion, 1024, 1024, cells));
    const levelgen::Bytes small = levelgen::buildLevel(levelgen::sampleLevel(0x202));
    std::vector<std::string> levels;
    for (int i = 0; i < 40; ++i) {
        levels.push_back(dir.file("level" + std::to_string(i) + ".lvl"));
        levelgen::writeFile(levels.back(), i % 3 == 0 ? large : small);
    }
    bool sawMemoryProblem = false;
    // Limits a mebibyte apart, so that memory runs out in each part of the run in turn.
    for (std::uint64_t mib = 8; mib <= 28; ++mib) {
        const bool asJson = mib % 4 != 0;
        SCOPED_TRACE(std::to_string(mib) + " MiB, " + (asJson ? "json" : "text"));
        std::vector<std::string> args{"--jobs", "2"};
        if (asJson) {
            args.insert(args.end(), {"--json", "--picture", pictures});
        }
        args.insert(args.end(), levels.begin(), levels.end());
        testsupport::RunOptions limited;
        limited.addressSpaceLimit = mib << 20;
        const RunResult run = runInspect(args, limited);
        EXPECT_TRUE(run.status == 0 || run.status == 1 || run.status == 2) << run.status;
        EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty() || run.out.ends_with("\n")) << run.out.size();
        sawMemoryProblem =
            sawMemoryProblem || run.status == 2 || run.out.find("memory") != std::string::npos;
        if (asJson) {
            std::istringstream stream(run.out);
            for (std::string line; std::getline(stream, line);) {
                EXPECT_TRUE(json::accept(line)) << line;
            }
        } else {
            EXPECT_TRUE(run.out.empty() || run.out.starts_with(levels[0] + ": "));
        }
    }
    EXPECT_TRUE(sawMemoryProblem) << "no limit made memory run out";
}

}  // namespace
