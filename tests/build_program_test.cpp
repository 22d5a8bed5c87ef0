// levelkit-build: what it writes and refuses, and levels merged by git through its merge driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

using testsupport::RunResult;
using testsupport::ScratchDir;

std::string programFrom(const char* variable, const char* built) {
    const char* override = std::getenv(variable);
    return override != nullptr && *override != '\0' ? override : built;
}

RunResult runBuild(const std::vector<std::string>& args,
                   const testsupport::RunOptions& options = {}) {
    return testsupport::runProgram(programFrom("LEVELKIT_BUILD_EXE", LEVELKIT_BUILD_EXE), args,
                                   options);
}

RunResult runInspect(const std::vector<std::string>& args,
                     const testsupport::RunOptions& options = {}) {
    return testsupport::runProgram(programFrom("LEVELKIT_INSPECT_EXE", LEVELKIT_INSPECT_EXE), args,
                                   options);
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

testsupport::RunOptions readingFrom(const std::string& path) {
    testsupport::RunOptions options;
    options.standardInput = path;
    return options;
}

using testsupport::replaced;
using testsupport::withEventLayer;

// A text built, checked and read from standard input; its faults said as compilers say them, with
// nothing written; a file that is not a level never overwritten.
TEST(BuildProgram, BuildsChecksAndRefuses) {
    ScratchDir dir;
    const levelgen::Bytes file =
        levelgen::buildLevel(levelgen::sampleLevel(levelgen::kSmallVersion));
    levelgen::writeFile(dir.file("castle.lvl"), file);
    const RunResult dumped = runInspect({"--dump", dir.file("castle.lvl")});
    ASSERT_EQ(dumped.status, 0);
    writeText(dir.file("castle.txt"), dumped.out);

    EXPECT_EQ(runBuild({"-o", dir.file("new.lvl"), dir.file("castle.txt")}).status, 0);
    EXPECT_TRUE(levelgen::readFile(dir.file("new.lvl")) == file);
    EXPECT_EQ(
        runBuild({"--output=" + dir.file("stdin.lvl"), "-"}, readingFrom(dir.file("castle.txt")))
            .status,
        0);
    EXPECT_TRUE(levelgen::readFile(dir.file("stdin.lvl")) == file);

    const RunResult checked = runBuild({"--check", dir.file("castle.txt")});
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out + checked.err, "");

    const std::string warp = "event 8 2 230 Warp | warp 7 | 0x000070e6";
    writeText(dir.file("bad.txt"), replaced(dumped.out, warp, "event 300 5 230 Warp | warp 7"));
    const std::size_t line =
        std::count(dumped.out.begin(),
                   dumped.out.begin() + static_cast<std::ptrdiff_t>(dumped.out.find(warp)), '\n') +
        1;
    const RunResult bad = runBuild({"-o", dir.file("castle.lvl"), dir.file("bad.txt")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "levelkit-build: " + dir.file("bad.txt") + ":" + std::to_string(line) +
                           ":1: event at (300, 5) is outside the 16 x 8 event map\n");
    EXPECT_TRUE(levelgen::readFile(dir.file("castle.lvl")) == file);

    writeText(dir.file("wide.txt"), withEventLayer(dumped.out, "layerWidth", 17));
    const RunResult resize = runBuild({"--check", "-"}, readingFrom(dir.file("wide.txt")));
    EXPECT_EQ(resize.status, 1);
    EXPECT_NE(resize.err.find("<stdin>:"), std::string::npos) << resize.err;
    EXPECT_NE(resize.err.find("(--resize)"), std::string::npos) << resize.err;
    EXPECT_EQ(runBuild({"--check", "--resize", dir.file("wide.txt")}).status, 0);

    // The text itself as the output, as a shell glob could hand it: refused, and left as it was.
    const RunResult overText = runBuild({"-o", dir.file("castle.txt"), dir.file("castle.txt")});
    EXPECT_EQ(overText.status, 2);
    EXPECT_NE(overText.err.find("is not a level"), std::string::npos);
    EXPECT_EQ(readText(dir.file("castle.txt")), dumped.out);

    // A zero run of 4 GiB in stream 3 without the memory for it: the fault is the machine's, not
    // a line's, and the message names no place in the text.
    if (!testsupport::kSanitized) {
        std::string huge;
        std::istringstream lines(dumped.out);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("stream 3")) {
                huge += line + "\n";
            }
        }
        writeText(dir.file("huge.txt"), replaced(huge, "levelkit-dump 1", "levelkit-dump 2") +
                                            "stream 3 0000: zeros 4294967295\n");
        testsupport::RunOptions tight;
        tight.addressSpaceLimit = std::uint64_t{1} << 30;
        const RunResult memory = runBuild({"--check", dir.file("huge.txt")}, tight);
        EXPECT_EQ(memory.status, 2);
        EXPECT_EQ(memory.err.find(dir.file("huge.txt") + ":0:0:"), std::string::npos) << memory.err;
        EXPECT_NE(memory.err.find(dir.file("huge.txt") + ": the level cannot be made"),
                  std::string::npos)
            << memory.err;
    }

    // A name and a line with control characters, echoed in the message: escaped, so that they
    // cannot move the terminal's cursor or make a line of their own.
    const std::string hostile = dir.file("bad\x1b[2J\n.txt");
    writeText(hostile, "levelkit-dump 1\nproblem: \x1b]0;owned\x07\n");
    const RunResult escaped = runBuild({"--check", hostile});
    EXPECT_EQ(escaped.status, 1);
    EXPECT_EQ(escaped.err, "levelkit-build: " + dir.file("bad\\u001b[2J\\n.txt") +
                               ":2:1: the level has a problem and cannot be built: "
                               "\\u001b]0;owned\\u0007\n");

    for (const std::vector<std::string>& usage :
         {std::vector<std::string>{dir.file("castle.txt")},
          {"--check", "-o", dir.file("x.lvl"), dir.file("castle.txt")},
          {"--level", "12", "-o", dir.file("x.lvl"), dir.file("castle.txt")},
          {"--bogus", dir.file("castle.txt")},
          {"--outputs", dir.file("x.lvl"), dir.file("castle.txt")},
          {"--levels", "9", "-o", dir.file("x.lvl"), dir.file("castle.txt")}}) {
        EXPECT_EQ(runBuild(usage).status, 2) << usage.front();
    }
}

#ifndef _WIN32
// A folder, a FIFO (which, opened to be checked, would wait for a writer forever) or a device
// where the level goes: refused at once, and left as it was.
TEST(BuildProgram, RefusesOutputsThatAreNoFiles) {
    ScratchDir dir;
    levelgen::writeFile(dir.file("castle.lvl"),
                        levelgen::buildLevel(levelgen::sampleLevel(levelgen::kSmallVersion)));
    writeText(dir.file("castle.txt"), runInspect({"--dump", dir.file("castle.lvl")}).out);
    std::filesystem::create_directory(dir.file("folder"));
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    for (const std::string& output :
         {dir.file("folder"), dir.file("fifo"), std::string("/dev/null")}) {
        const RunResult refused = runBuild({"-o", output, dir.file("castle.txt")});
        EXPECT_EQ(refused.status, 2) << output;
        EXPECT_NE(refused.err.find("is not a level"), std::string::npos) << refused.err;
    }
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("folder")));
}
#endif

// The driver as git runs it through the shell, the program's path quoted.
std::string driverCommand() {
    std::string command = programFrom("LEVELKIT_BUILD_EXE", LEVELKIT_BUILD_EXE);
    command.insert(0, 1, '\'');
    command += "' --merge %O %A %B %P";
    return command;
}

class GitRepo {
public:
    explicit GitRepo(const ScratchDir& dir) : dir_(dir) {}

    RunResult git(std::vector<std::string> args) const {
        args.insert(args.begin(), {"-C", dir_.path().string(), "-c", "user.name=Designer", "-c",
                                   "user.email=designer@example.invalid"});
        return testsupport::runProgram("/usr/bin/git", args);
    }

    // The level's text, changed by `edit`, built over the level and committed on the branch.
    void commitEdit(const std::string& branch,
                    const std::vector<std::pair<std::string, std::string>>& edits) const {
        ASSERT_EQ(git({"checkout", "-q", branch}).status, 0);
        std::string text = runInspect({"--dump", dir_.file("castle.lvl")}).out;
        for (const auto& [from, to] : edits) {
            text = replaced(text, from, to);
        }
        writeText(dir_.file("edit.txt"), text);
        ASSERT_EQ(runBuild({"-o", dir_.file("castle.lvl"), dir_.file("edit.txt")}).status, 0);
        std::filesystem::remove(dir_.file("edit.txt"));
        ASSERT_EQ(git({"commit", "-q", "-am", "edit on " + branch}).status, 0);
    }

private:
    const ScratchDir& dir_;
};

// Two designers change one level on two branches: different events and tiles merge without a
// conflict, the same event moved two ways is a conflict that the text resolves.
TEST(BuildProgram, GitMergesLevelsThroughTheDriver) {
    if (!std::filesystem::exists("/usr/bin/git")) {
        GTEST_SKIP() << "git is not installed";
    }
    ScratchDir dir;
    const GitRepo repo(dir);
    ASSERT_EQ(repo.git({"init", "-q", "-b", "main"}).status, 0);
    levelgen::writeFile(dir.file("castle.lvl"),
                        levelgen::buildLevel(levelgen::sampleLevel(levelgen::kSmallVersion)));
    writeText(dir.file(".gitattributes"), "*.lvl merge=levelkit\n");
    ASSERT_EQ(repo.git({"config", "merge.levelkit.driver", driverCommand()}).status, 0);
    ASSERT_EQ(repo.git({"add", "."}).status, 0);
    ASSERT_EQ(repo.git({"commit", "-q", "-m", "castle"}).status, 0);
    ASSERT_EQ(repo.git({"branch", "a"}).status, 0);
    ASSERT_EQ(repo.git({"branch", "b"}).status, 0);
    ASSERT_EQ(repo.git({"branch", "c"}).status, 0);

    const std::string warp = "event 8 2 230 Warp | warp 7 | 0x000070e6";
    repo.commitEdit("a", {{warp, "event 10 5 230 Warp | warp 7 | 0x000070e6"},
                          {"tile 0: ", "tile 0: 11 11 11 11\n# was: "}});
    repo.commitEdit("b", {{"event 3 0 95 Scenery Trigger Crate | trigger 3 | 0x0000305f",
                           "event 2 0 95 Scenery Trigger Crate | trigger 3 | 0x0000305f"},
                          {"tile 2: 4 5 6 7+0x4000", "tile 2: 22 22 22 22"}});
    ASSERT_EQ(repo.git({"checkout", "-q", "a"}).status, 0);
    const RunResult merged = repo.git({"merge", "--no-edit", "b"});
    ASSERT_EQ(merged.status, 0) << merged.out << merged.err;
    const std::string text = runInspect({"--dump", dir.file("castle.lvl")}).out;
    for (const std::string line : {"event 10 5 230 Warp | warp 7 | 0x000070e6",
                                   "event 2 0 95 Scenery Trigger Crate | trigger 3 | 0x0000305f",
                                   "tile 0: 11 11 11 11", "tile 2: 22 22 22 22"}) {
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line;
    }
    EXPECT_EQ(text.find("\n" + warp + "\n"), std::string::npos);

    // The same warp moved on c elsewhere: a conflict, the level left as the current side has it
    // and the text with the conflict beside it.
    repo.commitEdit("c", {{warp, "event 7 2 230 Warp | warp 7 | 0x000070e6"}});
    ASSERT_EQ(repo.git({"checkout", "-q", "a"}).status, 0);
    const RunResult conflict = repo.git({"merge", "--no-edit", "c"});
    EXPECT_NE(conflict.status, 0);
    const std::string conflicted = readText(dir.file("castle.lvl.txt"));
    EXPECT_NE(conflicted.find("<<<<<<< castle.lvl (current)"), std::string::npos) << conflicted;
    EXPECT_NE(runBuild({"--check", dir.file("castle.lvl.txt")}).status, 0);

    // Resolved by taking the other side's line, built, added: the merge completes.
    std::string resolved;
    std::istringstream lines(conflicted);
    bool inCurrent = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("<<<<<<<")) {
            inCurrent = true;
        } else if (line.starts_with("=======")) {
            inCurrent = false;
        } else if (!line.starts_with(">>>>>>>") && !inCurrent) {
            resolved += line + "\n";
        }
    }
    writeText(dir.file("castle.lvl.txt"), resolved);
    ASSERT_EQ(runBuild({"-o", dir.file("castle.lvl"), dir.file("castle.lvl.txt")}).status, 0);
    std::filesystem::remove(dir.file("castle.lvl.txt"));
    ASSERT_EQ(repo.git({"add", "castle.lvl"}).status, 0);
    const RunResult done = repo.git({"commit", "-q", "--no-edit"});
    ASSERT_EQ(done.status, 0) << done.out << done.err;
    const std::string after = runInspect({"--dump", dir.file("castle.lvl")}).out;
    EXPECT_NE(after.find("\nevent 7 2 230 Warp | warp 7 | 0x000070e6\n"), std::string::npos);
    EXPECT_NE(after.find("\ntile 0: 11 11 11 11\n"), std::string::npos);

    // A level added on two branches, differently: no ancestor (git hands an empty file), a
    // conflict with the text beside the level all the same.
    ASSERT_EQ(repo.git({"branch", "d"}).status, 0);
    for (const auto& [branch, version] :
         {std::pair{"a", levelgen::kSmallVersion}, std::pair{"d", levelgen::kLargeVersion}}) {
        ASSERT_EQ(repo.git({"checkout", "-q", branch}).status, 0);
        levelgen::writeFile(dir.file("gate.lvl"),
                            levelgen::buildLevel(levelgen::sampleLevel(version)));
        ASSERT_EQ(repo.git({"add", "gate.lvl"}).status, 0);
        ASSERT_EQ(repo.git({"commit", "-q", "-m", "gate"}).status, 0);
    }
    const RunResult added = repo.git({"merge", "--no-edit", "a"});
    EXPECT_NE(added.status, 0);
    EXPECT_NE(readText(dir.file("gate.lvl.txt")).find("<<<<<<< gate.lvl (current)"),
              std::string::npos)
        << added.out << added.err;
}

}  // namespace
