// The command line: which mode each argument list reaches, told apart by what each mode prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

// Every case runs in a folder holding only the level "lvl"; "none" names no file.
const std::string kUsage = "You're doing it wrong!";
// Fusing finds none of the four lvl.data files, so it reports each missing stream and still writes
// lvl.
const std::string kFuse =
    "Level lvl loaded.\nCouldn't find stream 0!\nCouldn't find stream 1!\nCouldn't find stream "
    "2!\nCouldn't find stream 3!\nAvailable datastreams successfully compressed!\n\n";
// Splitting writes lvl.data0 to lvl.data3 next to the level.
const std::string kSplit = "Level lvl loaded.\nDatastreams successfully extracted!\n\n";
// Any other first word with a second argument goes to tile swapping, which fails because no
// swaplist exists.
const std::string kTileSwap = "Failed to load swaplist. Quitting!\n";

// A single argument is taken as a level path for statistics, and loading it fails, so the path
// appears in both lines.
std::string statistics(const std::string& path) {
    return "Failed to load file: " + path + "\nFailed to load '" + path + "'! Quitting...\n";
}

// Sorted so that the comparison does not depend on the order the directory yields its entries.
std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Dispatch, ArgumentsChooseTheRoute) {
    const std::vector<std::string> onlyLevel = {"lvl"};
    const std::vector<std::string> split = {"lvl", "lvl.data0", "lvl.data1", "lvl.data2",
                                            "lvl.data3"};
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::vector<std::string> files;
    };
    // Mode words match case-insensitively but only as whole words. No argument or three or more
    // arguments give the usage line.
    const std::vector<Case> table = {
        {{}, kUsage, onlyLevel},
        {{"FUSE", "lvl", "lvl"}, kUsage, onlyLevel},
        {{"a", "b", "c", "d"}, kUsage, onlyLevel},
        {{"FUSE", "lvl"}, kFuse, onlyLevel},
        {{"fuse", "lvl"}, kFuse, onlyLevel},
        {{"FuSe", "lvl"}, kFuse, onlyLevel},
        {{"SPLIT", "lvl"}, kSplit, split},
        {{"split", "lvl"}, kSplit, split},
        {{"sPLiT", "lvl"}, kSplit, split},
        {{"FUSED", "none"}, kTileSwap, onlyLevel},
        {{"SPLIT2", "none"}, kTileSwap, onlyLevel},
        {{" FUSE", "none"}, kTileSwap, onlyLevel},
        {{"SPLIT ", "none"}, kTileSwap, onlyLevel},
        {{"FUS", "none"}, kTileSwap, onlyLevel},
        {{"\xC6USE", "none"}, kTileSwap, onlyLevel},  // only A to Z fold, not bytes above 127
        {{"", "none"}, kTileSwap, onlyLevel},
        {{"lvl", "none"}, kTileSwap, onlyLevel},
        {{"FUSE"}, statistics("FUSE"), onlyLevel},
        {{"split"}, statistics("split"), onlyLevel},
        {{"none"}, statistics("none"), onlyLevel},
    };
    const levelgen::Bytes level =
        levelgen::buildLevel(levelgen::sampleLevel(levelgen::kSmallVersion));
    for (const Case& c : table) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A fresh folder per case, so files one route writes cannot change the next case.
        testsupport::ScratchDir dir;
        levelgen::writeFile(dir.file("lvl"), level);
        testsupport::RunOptions options;
        options.workingDirectory = dir.path().string();
        const testsupport::RunResult run = testsupport::runLevelkit(c.args, options);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        // Every route exits with status 0, including those that print a failure.
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(filesIn(dir.path()), c.files);
        // Fusing rewrites lvl, so its content is left unchecked. Every other route must leave the
        // level byte for byte as written.
        if (c.out != kFuse) {
            EXPECT_EQ(levelgen::readFile(dir.file("lvl")), level);
        }
    }
}

}  // namespace
