// The level lock: two changes of one level (tile swaps, fuse) started together both end up in the
// level; a held lock makes a change wait but never a reader (split, statistics); a lock taken
// while a save replaced the file is the lock of the new file; and a bounded wait gives up with
// Busy while another process holds the lock, and gets it once that process lets go or dies.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32

// A child process that takes the level's lock through the library and holds it until told to let
// go (a byte on its pipe), or until it is killed.
class LockHolder {
public:
    explicit LockHolder(const std::string& level) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            const levelkit::Result<levelkit::LevelLock> lock = levelkit::lockLevelFile(level);
            const char held = lock.ok() ? 'y' : 'n';
            char ignored = 0;
            if (::write(ready[1], &held, 1) == 1) {
                (void)!::read(release_[0], &ignored, 1);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char held = 0;
        held_ = ::read(ready[0], &held, 1) == 1 && held == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() {
        release();
        ::close(release_[1]);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool held() const { return held_; }
    void release() { end(0); }
    void kill() { end(SIGKILL); }

private:
    void end(int signal) {
        if (pid_ <= 0) {
            return;
        }
        if (signal != 0) {
            ::kill(pid_, signal);
        } else {
            (void)!::write(release_[1], "x", 1);
        }
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool held_ = false;
};

TEST(LevelLock, ABoundedWaitIsBusyWhileAnotherProcessHoldsTheLock) {
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    ScratchDir dir;
    const std::string level = dir.file("held.lvl");
    levelgen::writeFile(level, sampleLevel());

    EXPECT_TRUE(testsupport::failsWith(
        levelkit::tryLockLevelFile(dir.file("none.lvl"), milliseconds(0)),
        {levelkit::ErrorKind::CannotOpen, -1, levelkit::ErrorStep::Locking}));
    {
        LockHolder holder(level);
        ASSERT_TRUE(holder.held());
        for (const int ms : {0, 200}) {
            const Clock::time_point start = Clock::now();
            const levelkit::Result<levelkit::LevelLock> lock =
                levelkit::tryLockLevelFile(level, milliseconds(ms));
            const Clock::duration waited = Clock::now() - start;
            ASSERT_FALSE(lock.ok()) << "got a lock another process holds, waiting " << ms << " ms";
            EXPECT_EQ(lock.error().kind, levelkit::ErrorKind::Busy);
            EXPECT_EQ(levelkit::errorKindName(lock.error().kind), "busy");
            EXPECT_GE(waited, milliseconds(ms)) << "gave up early";
        }
        // A waiter gets the lock as soon as the holder lets go, within its timeout.
        std::future<levelkit::Result<levelkit::LevelLock>> waiter =
            std::async(std::launch::async,
                       [&] { return levelkit::tryLockLevelFile(level, milliseconds(20000)); });
        EXPECT_NE(waiter.wait_for(milliseconds(100)), std::future_status::ready);
        holder.release();
        const levelkit::Result<levelkit::LevelLock> got = waiter.get();
        ASSERT_TRUE(got.ok()) << got.error().message();
        // Held here, the lock keeps out any other taker in this process too.
        EXPECT_FALSE(levelkit::tryLockLevelFile(level, milliseconds(0)).ok());
    }
    {
        // A holder that dies lets go with its process.
        LockHolder holder(level);
        ASSERT_TRUE(holder.held());
        EXPECT_FALSE(levelkit::tryLockLevelFile(level, milliseconds(0)).ok());
        holder.kill();
        EXPECT_TRUE(levelkit::tryLockLevelFile(level, milliseconds(0)).ok());
    }
}

#endif

}  // namespace
