// The text form both ways: a level's text builds back into the same level, the edits people make
// come out in the level, and every fault of a text names its line and column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <levelkit/levelkit.hpp>

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

using levelkit::LoadedLevel;
using levelkit::TextErrorKind;
using testsupport::ScratchDir;

// Bits for streams 0 to 3, so the check that textOf writes from keeps both the decoded and
// compressed bytes of every stream.
constexpr unsigned kEveryStream = levelkit::streamBit(0) | levelkit::streamBit(1) |
                                  levelkit::streamBit(2) | levelkit::streamBit(3);

// Checks the bytes, then writes the check's text at the given version through a sink that appends
// each piece; any failure is recorded by EXPECT and the text so far is returned.
std::string textOf(const levelgen::Bytes& file, unsigned version = levelkit::kFirstTextVersion) {
    levelkit::Result<levelkit::LevelCheck> check =
        levelkit::checkLevel(file, {.keepDecoded = kEveryStream, .keepCompressed = kEveryStream});
    EXPECT_TRUE(check.ok());
    std::string text;
    EXPECT_TRUE(levelkit::writeLevelText(*check,
                                         [&](std::string_view piece) {
                                             text += piece;
                                             return true;
                                         },
                                         {.version = version}));
    return text;
}

// On failure an empty file comes back, so the byte comparisons that follow fail instead of reading
// a missing value.
levelgen::Bytes fileOf(LoadedLevel& level) {
    levelkit::Result<std::vector<std::uint8_t>> bytes = levelkit::serializeLevel(level.archive);
    EXPECT_TRUE(bytes.ok());
    return bytes ? *bytes : levelgen::Bytes{};
}

// The file name given here is what error messages start with; the message is printed only when
// building fails.
levelgen::Bytes build(const std::string& text, const levelkit::TextReadOptions& options = {}) {
    auto level = levelkit::levelFromText(text, "level.txt", options);
    EXPECT_TRUE(level.ok()) << (level ? "" : level.error().message());
    return level ? fileOf(*level) : levelgen::Bytes{};
}

using testsupport::replaced;
using testsupport::withEventLayer;

// The path of the level generator comes from the LEVELKIT_MAKE_LEVEL_EXE macro, set when the tests
// are compiled.
std::string makeLevelProgram() {
    return LEVELKIT_MAKE_LEVEL_EXE;
}

// Every level of generated packs of both kinds and both layouts: the text
// builds into the same file byte for byte (each was compressed at level 9), and the text of the
// level built is the text it was built from, in both versions of the form.
TEST(LevelText, RoundTripsGeneratedLevels) {
    ScratchDir dir;
    // Each run is given a kind, an output path under the scratch directory and "4"; the count of
    // eight files below takes four levels from each run.
    for (const char* kind : {"pack", "heavy-pack"}) {
        ASSERT_EQ(testsupport::runProgram(makeLevelProgram(), {kind, dir.file(kind), "4"}).status,
                  0);
    }
    std::vector<std::filesystem::path> levels;
    // Every regular file under the scratch directory, at any depth, is taken as a level.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (entry.is_regular_file()) {
            levels.push_back(entry.path());
        }
    }
    ASSERT_EQ(levels.size(), 8u);
    std::set<std::uint16_t> versions;
    for (const auto& path : levels) {
        const levelgen::Bytes file = levelgen::readFile(path.string());
        // The two-byte little-endian value at offset 220 tells the layouts apart; the set must end
        // with two values for both layouts to have been covered.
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

// The text without the lines that depend on how the streams were compressed.
std::string withoutCompression(const std::string& text) {
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
        // Each line is copied with its newline included.
        const std::size_t end = text.find('\n', at) + 1;
        const std::string_view line(text.data() + at, end - at);
        // Declared size, checksum and the stream header lines are the ones that change when the
        // same streams are compressed at another level.
        if (!line.starts_with("header declaredSize") && !line.starts_with("header checksum") &&
            !line.starts_with("header stream")) {
            kept += line;
        }
        at = end;
    }
    return kept;
}

// Levels whose streams were compressed at any level from 0 to 9: the same text but for the
// compressed sizes and the checksum, and so the same header fields and decoded streams.
TEST(LevelText, RoundTripsLevelsCompressedAtAnyLevel) {
    // Twelve seeded random levels; building recompresses them at the default level, so only the
    // dropped lines may differ.
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        const levelgen::Bytes file = levelgen::buildLevel(levelgen::randomLevel(seed));
        const std::string text = textOf(file);
        EXPECT_EQ(withoutCompression(textOf(build(text))), withoutCompression(text)) << seed;
    }
}

// The text of a level held in memory, as the Python module gives it, builds back into it.
TEST(LevelText, LevelToTextOfALoadedLevel) {
    const levelgen::Bytes file =
        levelgen::buildLevel(levelgen::sampleLevel(levelgen::kLargeVersion));
    // Flags 7 decode streams 0 to 2 in the load.
    LoadedLevel level = testsupport::loadedLevel(file, 7);
    levelkit::Result<std::string> text = levelkit::levelToText(level);
    ASSERT_TRUE(text.ok());
    // The text of the loaded level equals that of a check of the same bytes at the first text
    // version, textOf's default.
    EXPECT_EQ(*text, textOf(file));
    EXPECT_TRUE(build(*text) == file);
}

// One edit: a name for the trace, a change applied to the whole text, and a check run on the level
// built from the changed text.
struct Edit {
    const char* name;
    std::function<std::string(std::string)> change;
    std::function<void(LoadedLevel&)> check;
};

// Reads one cell's event word through a read-only event map view of the level.
levelkit::EventWord eventAt(LoadedLevel& level, std::uint32_t x, std::uint32_t y) {
    return levelkit::eventAt(levelkit::eventMapOf(level).value(), x, y);
}

// The edits people make, each seen in the level built.
TEST(LevelText, EditsComeOutInTheLevel) {
    const levelgen::Bytes file =
        levelgen::buildLevel(levelgen::sampleLevel(levelgen::kSmallVersion));
    const std::string text = textOf(file);
    // In these words the type sits in the low byte and the identifier from bit 12: type 230 is
    // 0xe6 and warp 7 gives 0x7000, so 0x70e6.
    const std::string warp = "event 8 2 230 Warp | warp 7 | 0x000070e6\n";
    const std::vector<Edit> edits{
        {"move an event",
         [&](std::string t) {
             // The word is kept but the cell moves, so the old cell reads 0 and the new one holds
             // the word.
             return replaced(t, warp, "event 10 5 230 Warp | warp 7 | 0x000070e6\n");
         },
         [](LoadedLevel& l) {
             EXPECT_EQ(eventAt(l, 8, 2), 0u);
             EXPECT_EQ(eventAt(l, 10, 5), 0x70e6u);
         }},
        {"remove an event", [&](std::string t) { return replaced(t, warp, ""); },
         [](LoadedLevel& l) { EXPECT_EQ(eventAt(l, 8, 2), 0u); }},
        {"add an event without its word",
         [&](std::string t) { return t + "event 1 1 45 Gold Coin\n"; },
         [](LoadedLevel& l) { EXPECT_EQ(eventAt(l, 1, 1), 0x2du); }},
        {"change an identifier, the word left out",
         [&](std::string t) { return replaced(t, warp, "event 8 2 230 Warp | warp 9\n"); },
         [](LoadedLevel& l) { EXPECT_EQ(eventAt(l, 8, 2), 0x90e6u); }},
        {"change a type and its name",
         [&](std::string t) { return replaced(t, warp, "event 8 2 45 Gold Coin\n"); },
         [](LoadedLevel& l) { EXPECT_EQ(eventAt(l, 8, 2), 0x2du); }},
        {"change a tile entry",
         [&](std::string t) { return replaced(t, "tile 2: 4 5 6 7+0x4000", "tile 2: 9 5 6 7"); },
         [](LoadedLevel& l) {
             EXPECT_EQ(levelkit::tileAt(l.dictionary, 2, 0), 9u);
             EXPECT_EQ(levelkit::tileAt(l.dictionary, 2, 3), 7u);
         }},
        {"add a tile entry",
         [&](std::string t) {
             // The entry count of a dictionary-only load is the index the new line must take to
             // follow the last entry; its "4+0x8000" is read back as 0x8004.
             const std::size_t entries = levelkit::entryCount(
                 testsupport::loadedLevel(file, levelkit::LoadDictionary).dictionary);
             return t + "tile " + std::to_string(entries) + ": 1 2 3 4+0x8000\n";
         },
         [](LoadedLevel& l) {
             const std::size_t last = levelkit::entryCount(l.dictionary) - 1;
             EXPECT_EQ(levelkit::tileAt(l.dictionary, last, 3), 0x8004u);
         }},
        {"change an animation frame",
         [&](std::string t) {
             // The second animation's second frame goes from 6 to 7.
             return replaced(t, ", 2 frames: 5+0x8000 6", ", 2 frames: 5+0x8000 7");
         },
         [](LoadedLevel& l) { EXPECT_EQ(l.info->animations[1].frames[1], 7u); }},
        {"change a named field",
         [&](std::string t) { return replaced(t, "info animCount: 2", "info animCount: 1"); },
         [](LoadedLevel& l) { EXPECT_EQ(l.info->animCount, 1u); }},
        {"reorder lines, add comments and blank lines, end lines in CR LF",
         [&](std::string t) {
             std::vector<std::string> lines;
             // Splits the text at each newline; every line, the last included, ends in one.
             for (std::size_t at = 0; at < t.size();) {
                 const std::size_t end = t.find('\n', at);
                 lines.push_back(t.substr(at, end - at));
                 at = end + 1;
             }
             // The first line stays first, since it holds the form and its version; a comment and
             // a blank line follow, then the other lines in reverse, all ending in CR LF, and the
             // file built must still match the original.
             std::string out = lines.front() + "\r\n# a comment\r\n\r\n";
             for (std::size_t i = lines.size(); i-- > 1;) {
                 out += lines[i] + "\r\n";
             }
             return out;
         },
         [&](LoadedLevel& l) { EXPECT_TRUE(fileOf(l) == file); }},
        {"the compact form of version 2", [&](std::string) { return textOf(file, 2); },
         [&](LoadedLevel& l) { EXPECT_TRUE(fileOf(l) == file); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        auto level = levelkit::levelFromText(edit.change(text), "castle.txt");
        ASSERT_TRUE(level.ok()) << level.error().message();
        edit.check(*level);
    }
}

// One bad text: how it is made from the good one, the kind of error, where it is reported, and a
// part of its message.
struct Malformed {
    const char* name;
    std::function<std::string(std::string)> change;
    TextErrorKind kind;
    std::uint64_t line;  // 0: the line after the last
    std::uint64_t column;
    std::string what;  // a part of the message
};

std::uint64_t lineOf(const std::string& text, const std::string& start) {
    const std::size_t at = text.find("\n" + start);
    return at == std::string::npos ? 0 : std::count(text.begin(), text.begin() + at + 1, '\n') + 1;
}

// Every fault of a text at its line and column, and nothing built.
TEST(LevelText, MalformedTextsNameTheLineAndColumn) {
    const levelgen::Bytes file =
        levelgen::buildLevel(levelgen::sampleLevel(levelgen::kSmallVersion));
    const std::string text = textOf(file);
    const std::string warp = "event 8 2 230 Warp | warp 7 | 0x000070e6";
    const std::uint64_t warpLine = lineOf(text, warp);
    // Every line ends in a newline, so a line appended is line lines + 1, and after one line is
    // removed, line lines is the line after the last.
    const std::uint64_t lines = std::count(text.begin(), text.end(), '\n');
    const std::vector<Malformed> cases{
        {"another form",
         [](std::string t) { return replaced(t, "levelkit-dump 1", "levelkit-dump 9"); },
         TextErrorKind::TooLarge, 1, 15, "the version is larger than 2"},
        {"an event outside the map",
         [&](std::string t) { return replaced(t, warp, "event 300 5 230 Warp | warp 7"); },
         TextErrorKind::Conflict, warpLine, 1, "event at (300, 5) is outside the 16 x 8 event map"},
        {"a name that is not the type's",
         [&](std::string t) { return replaced(t, warp, "event 8 2 230 Gold Coin | warp 7"); },
         TextErrorKind::Syntax, warpLine, 15, "expected \"Warp\", the name of event type 230"},
        {"a word that disagrees with the identifiers",
         [&](std::string t) {
             return replaced(t, warp, "event 8 2 230 Warp | warp 9 | 0x000070e6");
         },
         TextErrorKind::Conflict, warpLine, 33, "disagrees with the line's type and identifiers"},
        {"an identifier too large for its field",
         [&](std::string t) { return replaced(t, warp, "event 8 2 230 Warp | warp 256"); },
         TextErrorKind::TooLarge, warpLine, 27, "larger than 255"},
        {"two events in one cell", [&](std::string t) { return t + "event 8 2 45 Gold Coin\n"; },
         TextErrorKind::Conflict, lines + 1, 1,
         "a second event at (8, 2); the first is on line " + std::to_string(warpLine)},
        {"a field missing", [&](std::string t) { return replaced(t, "info animCount: 2\n", ""); },
         TextErrorKind::Missing, lines, 1, "expected a line \"info animCount\""},
        {"a field given twice", [&](std::string t) { return t + "info animCount: 3\n"; },
         TextErrorKind::Conflict, lines + 1, 1, "info animCount is given twice"},
        {"a tile entry missing", [&](std::string t) { return replaced(t, "tile 1: ", "tile 7: "); },
         TextErrorKind::Conflict, lineOf(text, "tile 2:"), 1, "tile 1 is missing"},
        {"a byte that is not hex",
         [&](std::string t) { return replaced(t, "header opaqueB: ", "header opaqueB: zz "); },
         TextErrorKind::Syntax, lineOf(text, "header opaqueB"), 17, "expected a byte in hex"},
        {"a line of a block missing",
         [&](std::string t) {
             // Erases the block line at offset 0x20, so the 0x40 line, now one line earlier, is
             // where the gap is reported.
             const std::size_t at = t.find("header opaqueA 0020:");
             return t.erase(at, t.find('\n', at) + 1 - at);
         },
         TextErrorKind::Conflict, lineOf(text, "header opaqueA 0040:") - 1, 1,
         "header opaqueA continues at offset 0x20, not 0x40: a line is missing"},
        {"a line that is no field", [&](std::string t) { return t + "tiles 3: 1 2 3 4\n"; },
         TextErrorKind::Syntax, lines + 1, 1, "expected a line of the text form"},
        {"a change of the map's size",
         [&](std::string t) { return withEventLayer(t, "layerWidth", 17); }, TextErrorKind::Resize,
         lineOf(text, "info layerWidth"), 1, "a change of the map's size"},
        {"a damaged level's problem",
         [&](std::string t) { return t + "problem: stream 2 does not decode\n"; },
         TextErrorKind::Damaged, lines + 1, 1, "cannot be built: stream 2 does not decode"},
        {"a count of zeros past 4 GiB",
         [&](std::string t) { return t + "stream 3 10000: zeros 4294967296\n"; },
         TextErrorKind::TooLarge, lines + 1, 23, "larger than 4294967295"},
        {"an event map past 4 GiB",
         [&](std::string t) {
             // 65536 x 65536 cells of four-byte event words is 2^34 bytes, reported at the width
             // line.
             return withEventLayer(withEventLayer(t, "layerWidth", 65536), "layerHeight", 65536);
         },
         TextErrorKind::TooLarge, lineOf(text, "info layerWidth"), 1,
         "larger than a stream can be"},
    };
    for (const Malformed& malformed : cases) {
        SCOPED_TRACE(malformed.name);
        auto level = levelkit::levelFromText(malformed.change(text), "castle.txt");
        ASSERT_FALSE(level.ok());
        const levelkit::TextError& error = level.error();
        EXPECT_EQ(error.kind, malformed.kind);
        EXPECT_EQ(error.line, malformed.line);
        EXPECT_EQ(error.column, malformed.column);
        EXPECT_NE(error.message().find(malformed.what), std::string::npos) << error.message();
        // Every message starts with "name:line:column: " from the error's own line and column.
        EXPECT_TRUE(error.message().starts_with("castle.txt:" + std::to_string(error.line) + ":" +
                                                std::to_string(error.column) + ": "));
    }
    // The change of size is built when allowed; the limit on decoded bytes holds for any text.
    const std::string wider = withEventLayer(text, "layerWidth", 17);
    // With allowResize the width change that failed above builds, even with an empty file name.
    EXPECT_TRUE(levelkit::levelFromText(wider, "", {.allowResize = true}).ok());
    // A limit of 4096 decoded bytes refuses the untouched sample text, so the limit applies to
    // valid text as well.
    auto limited = levelkit::levelFromText(text, "", {.maxDecodedBytes = 4096});
    ASSERT_FALSE(limited.ok());
    EXPECT_EQ(limited.error().kind, TextErrorKind::TooLarge);
}

}  // namespace
