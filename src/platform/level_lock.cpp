#include <levelkit/platform/level_lock.hpp>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <thread>
#include <utility>

#include "base/errors.hpp"
#include "platform/native.hpp"

namespace levelkit {
namespace {

Error cannotOpen(const std::string& path, int error) {
    return Error{.kind = ErrorKind::CannotOpen,
                 .step = ErrorStep::Locking,
                 .path = path,
                 .systemError = error};
}

Error lockRefused(const std::string& path, int error) {
    return Error{.kind = ErrorKind::ReadFailed,
                 .step = ErrorStep::Locking,
                 .path = path,
                 .systemError = error};
}

Error busy(const std::string& path) {
    return Error{.kind = ErrorKind::Busy, .step = ErrorStep::Locking, .path = path};
}

#ifdef _WIN32

// The name of the lock of the file open as `file`: a named mutex per full path, case-folded as
// Windows compares names. A hash keeps it short whatever the path's length.
std::wstring lockName(HANDLE file) {
    std::wstring path(MAX_PATH, L'\0');
    DWORD length =
        ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length >= path.size()) {
        path.resize(length);
        length = ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    path.resize(length < path.size() ? length : 0);
    ::CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    for (const wchar_t c : path) {
        hash = (hash ^ static_cast<std::uint16_t>(c)) * 0x100000001b3ull;
    }
    wchar_t name[64];
    ::swprintf(name, 64, L"Local\\levelkit-level-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

#endif

}  // namespace

LevelLock::LevelLock(LevelLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

LevelLock& LevelLock::operator=(LevelLock&& other) noexcept {
    if (this != &other) {
        LevelLock released(std::move(*this));
        handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
}

#ifdef _WIN32

LevelLock::~LevelLock() {
    if (handle_ != kNone) {
        ::ReleaseMutex(handle_);
        ::CloseHandle(handle_);
    }
}

// A handle held open on the level would keep MoveFileExW from replacing it, so the lock is a named
// mutex keyed by the level's full path, which a replacement keeps: the system drops it with the
// process (a waiter then gets it as abandoned, which is as good).
Result<LevelLock> LevelLock::acquire(const std::string& path,
                                     std::optional<std::chrono::milliseconds> timeout) {
    return guardMemory(
        [&]() -> Result<LevelLock> {
            const HANDLE file =
                ::CreateFileW(widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                return cannotOpen(path, static_cast<int>(::GetLastError()));
            }
            const std::wstring name = lockName(file);
            ::CloseHandle(file);
            const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
            if (mutex == nullptr) {
                const DWORD error = ::GetLastError();
                return lockRefused(path, static_cast<int>(error));
            }
            const DWORD limit =
                timeout
                    ? static_cast<DWORD>(std::clamp<long long>(timeout->count(), 0, INFINITE - 1))
                    : INFINITE;
            const DWORD waited = ::WaitForSingleObject(mutex, limit);
            if (waited == WAIT_TIMEOUT) {
                ::CloseHandle(mutex);
                return busy(path);
            }
            if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
                const DWORD error = ::GetLastError();
                ::CloseHandle(mutex);
                return lockRefused(path, static_cast<int>(error));
            }
            return LevelLock(mutex);
        },
        ErrorStep::Locking);
}

#else

LevelLock::~LevelLock() {
    if (handle_ != kNone) {
        ::close(handle_);  // which drops the lock
    }
}

namespace {

using Clock = std::chrono::steady_clock;

// Takes the lock of `fd`, waiting without end when there is no deadline. flock has no timed form,
// and a library must not take a signal to interrupt it, so a bounded wait tries again and again,
// at growing intervals, until the deadline. Returns 0, EWOULDBLOCK when the deadline passed, or the
// error that refused the lock.
int flockUntil(int fd, std::optional<Clock::time_point> deadline) {
    if (!deadline) {
        // flock, not fcntl: an fcntl lock would go as soon as the save closes any descriptor of
        // the same file.
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                return errno;
            }
        }
        return 0;
    }
    constexpr std::chrono::milliseconds kLongestPause{50};
    std::chrono::milliseconds pause{1};
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return 0;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return errno;
        }
        const Clock::time_point now = Clock::now();
        if (now >= *deadline) {
            return EWOULDBLOCK;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, *deadline - now));
        pause = std::min(pause * 2, kLongestPause);
    }
}

}  // namespace

Result<LevelLock> LevelLock::acquire(const std::string& path,
                                     std::optional<std::chrono::milliseconds> timeout) {
    std::optional<Clock::time_point> deadline;
    if (timeout) {
        deadline = Clock::now() + *timeout;
    }
    return guardMemory(
        [&]() -> Result<LevelLock> {
            for (;;) {
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
                if (fd < 0) {
                    return cannotOpen(path, errno);
                }
                LevelLock lock(fd);
                if (const int refused = flockUntil(fd, deadline); refused == EWOULDBLOCK) {
                    return busy(path);
                } else if (refused != 0) {
                    return lockRefused(path, refused);
                }
                // A save replaced the file while this one waited: lock the new one. A path that
                // names nothing any more is left for the read that follows to report.
                struct stat locked {};
                struct stat named {};
                if (::fstat(fd, &locked) != 0 || ::stat(path.c_str(), &named) != 0 ||
                    (locked.st_dev == named.st_dev && locked.st_ino == named.st_ino)) {
                    // A save written in place that did not finish left a copy of the level as it
                    // was: the lock holder reads that, not the half-written level.
                    if (Status restored = detail::restoreInterruptedSave(path); !restored) {
                        return std::move(restored).error();
                    }
                    return lock;
                }
            }
        },
        ErrorStep::Locking);
}

#endif

Result<LevelLock> lockLevelFile(const std::string& path) {
    return LevelLock::acquire(path, std::nullopt);
}

Result<LevelLock> tryLockLevelFile(const std::string& path, std::chrono::milliseconds timeout) {
    return LevelLock::acquire(path, timeout);
}

}  // namespace levelkit
