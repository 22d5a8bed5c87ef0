// The lock that keeps two saves of one level from losing each other's changes.
//
// Threads: both functions may be called from several threads at once. On POSIX systems each call
// opens the level anew, so two threads of one process exclude each other as two processes do; on
// Windows a thread that already holds a level's lock gets it again at once.
#pragma once

#include <levelkit/base/cxx20.hpp>

#include <chrono>
#include <optional>
#include <string>

#include <levelkit/base/error.hpp>
#include <levelkit/base/export.hpp>

namespace levelkit {

// An exclusive lock on a level file, held from before the level is read until its save is durable:
// a program that changes a level (read, change, save) takes it first, so that a second one waits
// and then reads the saved level instead of overwriting it with changes made to the old one.
// Programs that only read a level take no lock and are never blocked.
//
// No lock file is made: nothing is left to remove after a crash, as the system drops the lock with
// the process. On POSIX systems the lock is flock(LOCK_EX) on the file the path names (through
// symbolic links); a save replaces the file by a new one, so a waiter that gets the lock checks
// that the path still names the file it locked, and otherwise locks the new one. Another program
// joins in by doing the same. On Windows, where a file held open cannot be replaced, it is a named
// mutex ("Local\levelkit-level-" and a hash of the level's full final path, upper-cased), held
// by the thread that took it, which must also be the one that lets it go.
class LEVELKIT_EXPORT LevelLock {
public:
    LevelLock(LevelLock&& other) noexcept;
    LevelLock& operator=(LevelLock&& other) noexcept;
    LevelLock(const LevelLock&) = delete;
    LevelLock& operator=(const LevelLock&) = delete;
    // Releases the lock.
    ~LevelLock();

private:
#ifdef _WIN32
    using Handle = void*;
    static constexpr Handle kNone = nullptr;
#else
    using Handle = int;
    static constexpr Handle kNone = -1;
#endif
    explicit LevelLock(Handle handle) : handle_(handle) {}
    // Waits for the lock, without end when `timeout` is empty.
    static Result<LevelLock> acquire(const std::string& path,
                                     std::optional<std::chrono::milliseconds> timeout);
    friend Result<LevelLock> lockLevelFile(const std::string& path);
    friend Result<LevelLock> tryLockLevelFile(const std::string& path,
                                              std::chrono::milliseconds timeout);

    Handle handle_ = kNone;
};

// Waits until this process holds the lock of the level at `path`. Fails at the step Locking with
// CannotOpen when the level cannot be opened for reading, as reading it would, and with ReadFailed
// when the system refuses the lock. When a
// save that wrote the level in place did not finish, the copy of the level it left beside it
// (LEVEL.lkbackup, see replaceFile) is put back first, so that the holder reads a whole level; a
// copy that cannot be put back fails with WriteFailed.
LEVELKIT_EXPORT Result<LevelLock> lockLevelFile(const std::string& path);

// As lockLevelFile, but waits at most `timeout` (none: one try) and then fails with Busy, so that
// an editor or a service can tell the user that another program is saving the level instead of
// hanging. Only the wait is bounded: opening the level is not.
LEVELKIT_EXPORT Result<LevelLock> tryLockLevelFile(const std::string& path,
                                                   std::chrono::milliseconds timeout);

}  // namespace levelkit
