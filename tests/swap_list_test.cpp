#include <levelkit/content/swap_list.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <levelkit/level/tile_swap.hpp>

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

using namespace std::string_literals;
using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

struct Case {
    const char* name;
    std::string text;
    std::optional<Pairs> expected;  // none: the file is rejected
};

// The packed entries of `pairs`, worked out here rather than with the library's own helper.
std::vector<std::uint32_t> packed(const Pairs& pairs) {
    std::vector<std::uint32_t> out;
    for (const auto& [from, to] : pairs) {
        out.push_back((to << 16) | from);
    }
    return out;
}

TEST(SwapList, ParsesPermittedTextAndRejectsAnythingElse) {
    const Case cases[] = {
        {"pairs on CRLF lines", "1 2\r\n3 4\r\n", Pairs{{1, 2}, {3, 4}}},
        {"line breaks play no part", "1\r\n2 3\t4", Pairs{{1, 2}, {3, 4}}},
        {"odd last number ignored", "1 2 3", Pairs{{1, 2}}},
        {"empty", "", Pairs{}},
        {"separators only", " \t\r\n\n ", Pairs{}},
        {"single number", "42\n", Pairs{}},
        {"leading zeros are decimal", "0010 020", Pairs{{10, 20}}},
        {"above 4095 keeps the low 12 bits", "4096 4097", Pairs{{0, 1}}},
        {"just past 32 bits saturates", "4294967296 1", Pairs{{4095, 1}}},
        {"past 64 bits saturates", "1 99999999999999999999999", Pairs{{1, 4095}}},
        {"duplicates keep file order", "5 6 5 7", Pairs{{5, 6}, {5, 7}}},
        {"number ends the file", "\t12\n\n34", Pairs{{12, 34}}},
        {"comma", "1,2", std::nullopt},
        {"minus sign", "-1 2", std::nullopt},
        {"plus sign", "1 +2", std::nullopt},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "1 2",
         std::nullopt},
        {"NUL byte", "1 2\0 3 4"s, std::nullopt},
        {"form feed", "1\f2", std::nullopt},
        {"byte above 0x7F", "1 2 \x80", std::nullopt},
        {"bad byte after valid pairs", "1 2\n3 4\n5 6\nx", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly the text's bytes on the heap, with nothing after them to stop a runaway read.
        const std::vector<std::uint8_t> bytes(c.text.begin(), c.text.end());
        const levelkit::Result<levelkit::SwapList> list = levelkit::parseSwapList(bytes);
        ASSERT_EQ(list.ok(), c.expected.has_value());
        if (list) {
            EXPECT_EQ(list->entries, packed(*c.expected));
        } else {
            EXPECT_TRUE(testsupport::failsWith(list, {levelkit::ErrorKind::BadSwapList, -1,
                                                      levelkit::ErrorStep::ParsingSwapList}));
        }
    }
}

// The tile swap mode reads the list from a file: a list it accepts gives the level that swapping by
// the parsed list in memory gives, a list it rejects leaves the level as it was.
TEST(SwapList, TheToolReadsAFileOrRefusesIt) {
    testsupport::ScratchDir dir;
    // Longer than any single read, so the file arrives in pieces; a number spans two of them.
    std::string large = "1";
    for (int i = 0; i < 30000; ++i) {
        large += " 4095\r\n1";
    }
    std::string lateBadByte = large;
    lateBadByte.back() = ';';
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: the path is a folder
        bool accepted;
    };
    const Case cases[] = {
        {"small", "7 8\n", true},
        {"large", large, true},
        {"bad byte at the end", lateBadByte, false},
        {"a folder opens, claims an enormous length and reads nothing", std::nullopt, false},
    };
    const levelgen::Bytes original =
        levelgen::buildLevel(levelgen::sampleLevel(levelgen::kSmallVersion));
    const std::string level = dir.file("a.lvl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string list = dir.file(c.text ? "list.txt" : "folder");
        if (c.text) {
            levelgen::writeFile(list, levelgen::Bytes(c.text->begin(), c.text->end()));
        } else {
            std::filesystem::create_directory(list);
        }
        levelgen::writeFile(level, original);

        const testsupport::RunResult run = testsupport::runLevelkit({level, list});
        if (!c.accepted) {
            EXPECT_EQ(run.out, "Failed to load swaplist. Quitting!\n");
            EXPECT_TRUE(levelgen::readFile(level) == original);
            continue;
        }
        EXPECT_EQ(run.out, "Level " + level + " loaded.\nLevel was successfully modified!\n\n");
        levelkit::LoadedLevel swapped =
            testsupport::loadedLevel(original, levelkit::LoadInfo | levelkit::LoadDictionary);
        const levelkit::Result<levelkit::SwapList> parsed = levelkit::parseSwapList(
            std::span(reinterpret_cast<const std::uint8_t*>(c.text->data()), c.text->size()));
        ASSERT_TRUE(testsupport::succeeded(parsed));
        ASSERT_TRUE(levelkit::swapTiles(swapped, *parsed));
        EXPECT_TRUE(levelgen::readFile(level) == *levelkit::levelToBytes(swapped));
    }
}

}  // namespace
