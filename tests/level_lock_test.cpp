// The level lock: two changes of one level (tile swaps, fuse) started together both end up in the
// level; a held lock makes a change wait but never a reader (split, statistics); and a lock taken
// while a save replaced the file is the lock of the new file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <levelkit/platform/level_lock.hpp>
#include <levelkit/platform/safe_save.hpp>

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

using levelgen::Bytes;
using testsupport::runLevelkit;
using testsupport::RunResult;
using testsupport::ScratchDir;

constexpr const char* kSwapped = "Level was successfully modified!\n\n";
constexpr const char* kFused = "Available datastreams successfully compressed!\n\n";

Bytes sampleLevel() {
    return levelgen::buildLevel(levelgen::sampleLevel(levelgen::kSmallVersion));
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

std::future<RunResult> start(std::vector<std::string> args) {
    return std::async(std::launch::async, [args] { return runLevelkit(args); });
}

// Two changes of the same level, each alone and then both at once, again and again: each time the
// level must hold both. A change that loses the other shows up as the level of one change alone.
// Without the lock, two swaps lost one in about half the rounds here and a swap racing a fuse in
// nearly all; the rounds are enough to catch that every time but once in thousands of runs.
struct Change {
    std::vector<std::string> args;
    const char* success;
};

void expectNoLostUpdate(const std::string& level, const Change& a, const Change& b, int rounds) {
    const auto outcomeOf = [&](std::initializer_list<const Change*> changes) {
        levelgen::writeFile(level, sampleLevel());
        for (const Change* change : changes) {
            runLevelkit(change->args);
        }
        return levelgen::readFile(level);
    };
    const Bytes both = outcomeOf({&a, &b});
    ASSERT_EQ(outcomeOf({&b, &a}), both) << "the two changes do not commute";
    ASSERT_NE(outcomeOf({&a}), both);
    ASSERT_NE(outcomeOf({&b}), both);

    int lost = 0;
    for (int round = 0; round < rounds; ++round) {
        levelgen::writeFile(level, sampleLevel());
        std::future<RunResult> first = start(a.args);
        std::future<RunResult> second = start(b.args);
        const RunResult one = first.get();
        const RunResult two = second.get();
        EXPECT_NE(one.out.find(a.success), std::string::npos) << one.out;
        EXPECT_NE(two.out.find(b.success), std::string::npos) << two.out;
        lost += levelgen::readFile(level) != both;
    }
    EXPECT_EQ(lost, 0) << "updates lost in " << lost << " of " << rounds << " rounds";
}

TEST(LevelLock, ConcurrentChangesOfOneLevelAreAllKept) {
    ScratchDir dir;
    const std::string level = dir.file("race.lvl");
    levelgen::writeFile(dir.file("ones.txt"), text("1 11\n"));
    levelgen::writeFile(dir.file("threes.txt"), text("3 13\n"));
    // The swap changes streams 0 and 2; the fuse, with an event-map raw file only, stream 1.
    Bytes events = levelgen::sampleLevel(levelgen::kSmallVersion).streams[1].decoded;
    events[12] ^= 0x5A;
    levelgen::writeFile(level + ".data1", events);

    const Change ones{{level, dir.file("ones.txt")}, kSwapped};
    const Change threes{{level, dir.file("threes.txt")}, kSwapped};
    const Change fuse{{"FUSE", level}, kFused};
    {
        SCOPED_TRACE("two swaps of different tiles");
        expectNoLostUpdate(level, ones, threes, 12);
    }
    {
        SCOPED_TRACE("a swap and a fuse");
        expectNoLostUpdate(level, ones, fuse, 6);
    }
}

// While another program holds the lock, a change waits for it and then reads the level that
// program saved; split and statistics go on. The lock of a waiter that got it while the level was
// replaced is the lock of the new file, which a change must wait for in turn.
TEST(LevelLock, AChangeWaitsForTheLockAndReadersDoNot) {
    if (testsupport::windowsTarget()) {
        GTEST_SKIP()
            << "the Windows build locks with LockFileEx, which this POSIX test does not hold";
    }
    ScratchDir dir;
    const std::string level = dir.file("held.lvl");
    levelgen::writeFile(level, sampleLevel());
    levelgen::writeFile(dir.file("swap.txt"), text("1 11\n"));
    const auto finishes = [](std::future<RunResult>& run, int ms) {
        return run.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
    };

    std::optional<levelkit::Result<levelkit::LevelLock>> held(levelkit::lockLevelFile(level));
    ASSERT_TRUE(held->ok());
    std::future<RunResult> swap = start({level, dir.file("swap.txt")});
    std::future<RunResult> split = start({"SPLIT", level});
    std::future<RunResult> stats = start({level});
    EXPECT_TRUE(finishes(split, 10000)) << "split waited for the lock";
    EXPECT_TRUE(finishes(stats, 10000)) << "statistics waited for the lock";
    EXPECT_FALSE(finishes(swap, 300)) << "the swap did not wait for the lock";
    held.reset();
    ASSERT_TRUE(finishes(swap, 10000));
    EXPECT_EQ(swap.get().out, "Level " + level + " loaded.\n" + kSwapped);

    // A waiter, then a save that replaces the file while it waits: what the waiter gets must be
    // the lock of the new file, which the next change waits for.
    held.emplace(levelkit::lockLevelFile(level));
    std::future<levelkit::Result<levelkit::LevelLock>> waiter =
        std::async(std::launch::async, [&] { return levelkit::lockLevelFile(level); });
    EXPECT_NE(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::ready);
    const Bytes saved = sampleLevel();
    const std::span<const std::uint8_t> pieces[] = {saved};
    ASSERT_TRUE(levelkit::replaceFile(level, pieces).ok());
    held.reset();
    levelkit::Result<levelkit::LevelLock> second = waiter.get();
    ASSERT_TRUE(second.ok());
    swap = start({level, dir.file("swap.txt")});
    EXPECT_FALSE(finishes(swap, 300)) << "the swap ran while the new file was locked";
    second = levelkit::Error{};
    ASSERT_TRUE(finishes(swap, 10000));
    EXPECT_NE(levelgen::readFile(level), saved) << "the swap did not save";
}

}  // namespace
