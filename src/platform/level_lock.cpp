#include <levelkit/platform/level_lock.hpp>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/errors.hpp"
#include "platform/native.hpp"

namespace levelkit {
namespace {

Error cannotOpen(const std::string& path, int error) {
    return makeError(ErrorKind::CannotOpen, formatText("Failed to load file: %s", path.c_str()), -1,
                     error);
}

Error lockRefused(const std::string& path, const std::string& reason, int error) {
    return makeError(ErrorKind::ReadFailed,
                     formatText("Failed to load file: %s (%s)", path.c_str(), reason.c_str()), -1,
                     error);
}

#ifdef _WIN32

// The locked byte: far past the end of any level, because a lock on Windows also stops reads and
// writes of the bytes it covers.
OVERLAPPED lockedByte() {
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFFu;
    at.OffsetHigh = 0x7FFFFFFFu;
    return at;
}

HANDLE openShared(const std::wstring& path, DWORD access) {
    return ::CreateFileW(path.c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Whether `path` still names the file open as `locked`.
bool stillNamed(HANDLE locked, const std::wstring& path) {
    const HANDLE named = openShared(path, 0);
    if (named == INVALID_HANDLE_VALUE) {
        return true;  // gone: the read that follows says so
    }
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    const bool known =
        ::GetFileInformationByHandle(locked, &a) && ::GetFileInformationByHandle(named, &b);
    ::CloseHandle(named);
    return !known || (a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                      a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow);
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
        OVERLAPPED at = lockedByte();
        ::UnlockFileEx(handle_, 0, 1, 0, &at);
        ::CloseHandle(handle_);
    }
}

Result<LevelLock> lockLevelFile(const std::string& path) {
    return guardMemory([&]() -> Result<LevelLock> {
        const std::wstring wide = detail::widen(path);
        for (;;) {
            const HANDLE file = openShared(wide, GENERIC_READ);
            if (file == INVALID_HANDLE_VALUE) {
                return cannotOpen(path, static_cast<int>(::GetLastError()));
            }
            LevelLock lock(file);
            OVERLAPPED at = lockedByte();
            if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
                const DWORD error = ::GetLastError();
                return lockRefused(path, detail::systemText(error), static_cast<int>(error));
            }
            // A save replaced the file while this one waited: lock the new one.
            if (stillNamed(file, wide)) {
                return lock;
            }
        }
    });
}

#else

LevelLock::~LevelLock() {
    if (handle_ != kNone) {
        ::close(handle_);  // which drops the lock
    }
}

Result<LevelLock> lockLevelFile(const std::string& path) {
    return guardMemory([&]() -> Result<LevelLock> {
        for (;;) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) {
                return cannotOpen(path, errno);
            }
            LevelLock lock(fd);
            // flock, not fcntl: an fcntl lock would go as soon as the save closes any descriptor of
            // the same file.
            while (::flock(fd, LOCK_EX) != 0) {
                if (errno != EINTR) {
                    return lockRefused(path, std::strerror(errno), errno);
                }
            }
            // A save replaced the file while this one waited: lock the new one. A path that names
            // nothing any more is left for the read that follows to report.
            struct stat locked {};
            struct stat named {};
            if (::fstat(fd, &locked) != 0 || ::stat(path.c_str(), &named) != 0 ||
                (locked.st_dev == named.st_dev && locked.st_ino == named.st_ino)) {
                return lock;
            }
        }
    });
}

#endif

}  // namespace levelkit
