#include <levelkit/platform/safe_save.hpp>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>
#ifdef LEVELKIT_HAVE_ACL_ATTR
#include <acl/libacl.h>
#include <attr/libattr.h>
#endif
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/errors.hpp"
#include "platform/native.hpp"

namespace levelkit {
namespace {

using Pieces = std::span<const std::span<const std::uint8_t>>;
using detail::writeFailure;

#ifdef _WIN32

constexpr DWORD kOutOfMemory = ERROR_NOT_ENOUGH_MEMORY;

// The file that a save of `path` must replace: the final target of a link, or the path itself
// when it does not exist yet.
std::wstring resolveTarget(const std::wstring& path) {
    const HANDLE file =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return path;
    }
    std::wstring resolved(MAX_PATH, L'\0');
    DWORD length =
        ::GetFinalPathNameByHandleW(file, resolved.data(), static_cast<DWORD>(resolved.size()), 0);
    if (length >= resolved.size()) {
        resolved.resize(length);
        length = ::GetFinalPathNameByHandleW(file, resolved.data(),
                                             static_cast<DWORD>(resolved.size()), 0);
    }
    ::CloseHandle(file);
    if (length == 0 || length >= resolved.size()) {
        return path;
    }
    resolved.resize(length);
    return resolved;
}

bool writeAll(HANDLE file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
            return false;
        }
        bytes = bytes.subspan(written);
    }
    return true;
}

// The temporary file gets a short name of its own beside the target (CREATE_NEW fails rather than
// reuse one); MoveFileExW then swaps it in, and MOVEFILE_WRITE_THROUGH returns only once the move
// is on disk, as the folder sync does on POSIX.
Status save(const std::string& path, Pieces pieces) {
    const std::wstring target = resolveTarget(widen(path));
    const std::size_t cut = target.find_last_of(L"\\/:");
    const std::wstring folder = cut == std::wstring::npos ? L"" : target.substr(0, cut + 1);
    const std::wstring stem = folder + L".lk" + std::to_wstring(::GetCurrentProcessId()) + L".";
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        temp = stem + std::to_wstring(attempt);
        file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return writeFailure(path, ::GetLastError());
    }
    bool ok = true;
    for (std::size_t i = 0; ok && i < pieces.size(); ++i) {
        ok = writeAll(file, pieces[i]);
    }
    ok = ok && ::FlushFileBuffers(file);
    DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (ok && !::MoveFileExW(temp.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        error = ::GetLastError();
    }
    if (!ok) {
        ::DeleteFileW(temp.c_str());
        return writeFailure(path, error);
    }
    return {};
}

#else

constexpr int kOutOfMemory = ENOMEM;
// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

using detail::UniqueFd;

// Holds back SIGINT, SIGTERM and SIGHUP in this thread while it lives; one that comes meanwhile is
// delivered when it ends, and then finds the file whole and no temporary file left.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        ::sigemptyset(&set);
        ::sigaddset(&set, SIGINT);
        ::sigaddset(&set, SIGTERM);
        ::sigaddset(&set, SIGHUP);
        ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// All pieces in as few calls as the system allows (one, for a level): in place, a failure of the
// first call leaves the file as it was.
bool writeGathered(int fd, Pieces pieces) {
    std::vector<iovec> parts;
    for (const std::span<const std::uint8_t> piece : pieces) {
        if (!piece.empty()) {
            parts.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
        }
    }
    std::span<iovec> left(parts);
    while (!left.empty()) {
        const int count = static_cast<int>(std::min<std::size_t>(left.size(), IOV_MAX));
        ssize_t written = ::writev(fd, left.data(), count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        while (!left.empty() && static_cast<std::size_t>(written) >= left.front().iov_len) {
            written -= static_cast<ssize_t>(left.front().iov_len);
            left = left.subspan(1);
        }
        if (written > 0) {
            left.front().iov_base = static_cast<std::uint8_t*>(left.front().iov_base) + written;
            left.front().iov_len -= static_cast<std::size_t>(written);
        }
    }
    return true;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a save goes: an open folder and a name in it that is not a symbolic link. Everything after
// works relative to the folder, so that no path longer than one name is ever built.
struct Location {
    UniqueFd folder;
    bool syncable = true;  // opened for reading, so that fsync can make a rename durable
    std::string name;
};

// Opens `path` (relative to `base`, unless absolute) as a folder. A folder the caller may search
// but not list still serves, without the sync.
int openFolder(int base, const std::string& path, Location& at) {
    UniqueFd folder(::openat(base, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    at.syncable = true;
#ifdef O_PATH
    if (!folder && errno == EACCES) {
        folder = UniqueFd(::openat(base, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        at.syncable = false;
    }
#endif
    if (!folder) {
        return errno;
    }
    at.folder = std::move(folder);
    return 0;
}

// Whether the kernel's rule for protected links lets the link `name` in `folder` be followed: in a
// world-writable sticky folder (/tmp) only a link of the folder's owner or of the caller is, so
// that nobody can plant a link there that sends another user's save to a file of that user's.
// Applied whatever fs.protected_symlinks says, since the library follows these links itself.
// 0, or EACCES as the kernel gives.
int mayFollow(int folder, const std::string& name) {
    struct stat link {};
    struct stat dir {};
    if (::fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstat(folder, &dir) != 0) {
        return errno;
    }
    constexpr mode_t kShared = S_ISVTX | S_IWOTH;
    if (link.st_uid == ::geteuid() || (dir.st_mode & kShared) != kShared ||
        link.st_uid == dir.st_uid) {
        return 0;
    }
    return EACCES;
}

// Follows the chain of symbolic links that ends at the file a save of `path` replaces, one link at
// a time and relative to the folder of each, as the kernel would (protected links included): no
// absolute path is built, so a folder deeper than PATH_MAX is no obstacle. A dangling link ends at
// the name it points to.
int locate(const std::string& path, Location& at) {
    if (const int error = openFolder(AT_FDCWD, folderOf(path), at)) {
        return error;
    }
    at.name = lastNameOf(path);
    std::string link(PATH_MAX, '\0');
    for (int hops = 0;; ++hops) {
        const ssize_t length =
            ::readlinkat(at.folder.get(), at.name.c_str(), link.data(), link.size());
        if (length < 0) {
            // EINVAL: not a link; ENOENT: nothing there yet.
            return errno == EINVAL || errno == ENOENT ? 0 : errno;
        }
        if (hops == kMaxLinks) {
            return ELOOP;
        }
        if (const int error = mayFollow(at.folder.get(), at.name)) {
            return error;
        }
        if (static_cast<std::size_t>(length) == link.size()) {
            return ENAMETOOLONG;
        }
        const std::string target = link.substr(0, static_cast<std::size_t>(length));
        Location next;
        if (const int error = openFolder(at.folder.get(), folderOf(target), next)) {
            return error;
        }
        at.folder = std::move(next.folder);
        at.syncable = next.syncable;
        at.name = lastNameOf(target);
    }
}

// The named temporary files of the saves in progress, for the signal cleanup: a list that only
// grows, whose nodes are reused but never freed, so that a signal handler may walk it while other
// threads arm and disarm nodes. A node's state is claimed with an atomic exchange before its name
// is written or read, so that nobody reads a half-written name.
struct PendingName {
    enum : int { kFree, kBusy, kArmed };
    std::atomic<int> state{kBusy};
    int folder = -1;
    char name[16] = {};
    PendingName* next = nullptr;
};
static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<PendingName*>::is_always_lock_free,
              "a signal handler may only use lock-free atomics");

std::atomic<PendingName*> pendingNames{nullptr};

// Records the temporary file `name` (short, from temporaryName) in `folder` until disarmed.
PendingName* armPendingName(int folder, const std::string& name) {
    PendingName* node = pendingNames.load(std::memory_order_acquire);
    for (; node != nullptr; node = node->next) {
        int free = PendingName::kFree;
        if (node->state.compare_exchange_strong(free, PendingName::kBusy)) {
            break;
        }
    }
    if (node == nullptr) {
        node = new PendingName;
        node->next = pendingNames.load(std::memory_order_relaxed);
        while (!pendingNames.compare_exchange_weak(node->next, node, std::memory_order_release)) {
        }
    }
    node->folder = folder;
    const std::size_t length = std::min(name.size(), sizeof node->name - 1);
    std::copy_n(name.data(), length, node->name);
    node->name[length] = '\0';
    node->state.store(PendingName::kArmed, std::memory_order_release);
    return node;
}

// Frees the node, once the handler of a signal in another thread is done with it (which then ends
// the process).
void disarmPendingName(PendingName* node) {
    for (int armed = PendingName::kArmed;
         !node->state.compare_exchange_weak(armed, PendingName::kFree);
         armed = PendingName::kArmed) {
    }
}

// The handler that installSignalCleanup puts in place of a default disposition: it removes every
// armed temporary file (unlinkat is async-signal-safe), then lets the signal's default action
// end the process. The signal is blocked while the handler runs, so the one raised here is
// delivered, with the default disposition, as soon as it returns. Not extern "C": that would give
// the name external linkage out of this file, and the compilers this builds with take a C++
// function for sa_handler alike.
void removePendingNamesAndDie(int signal) {
    const int saved = errno;
    for (PendingName* node = pendingNames.load(std::memory_order_acquire); node != nullptr;
         node = node->next) {
        int armed = PendingName::kArmed;
        if (node->state.compare_exchange_strong(armed, PendingName::kBusy)) {
            ::unlinkat(node->folder, node->name, 0);
        }
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    errno = saved;
}

// Short names, whatever the length of the saved file's own: any name it has can be saved. Unique
// enough to make a clash rare; creation with O_EXCL or linkat's EEXIST catches the clashes.
std::string temporaryName() {
    static std::atomic<std::uint64_t> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t x = (static_cast<std::uint64_t>(::getpid()) << 32) ^
                      static_cast<std::uint64_t>(now.tv_nsec) ^
                      (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".lk";
    for (int i = 0; i < 8; ++i) {
        name += kDigits[x % 36];
        x /= 36;
    }
    return name;
}

// The new file while it is made. On Linux it is unnamed (O_TMPFILE) until it is complete, so that
// a process that dies leaves nothing; elsewhere, or where the file system has no unnamed files, it
// is named from the start. Signals are held back while it has a name, and a name it still has when
// it goes away is removed.
class Temporary {
public:
    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        if (!name_.empty()) {
            ::unlinkat(folder_, name_.c_str(), 0);
            disarmPendingName(pending_);
        }
    }

    int fd() const { return fd_.get(); }

    // 0, or the errno of the failure.
    int create(int folder, mode_t mode) {
        folder_ = folder;
#ifdef O_TMPFILE
        fd_ = UniqueFd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (fd_) {
            return 0;
        }
        // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without it.
        if (errno != EISDIR && errno != EOPNOTSUPP) {
            return errno;
        }
#endif
        held_.emplace();
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = temporaryName();
            pending_ = armPendingName(folder, name);
            fd_ = UniqueFd(
                ::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode));
            if (fd_) {
                name_ = std::move(name);
                return 0;
            }
            const int error = errno;
            disarmPendingName(pending_);
            errno = error;
            if (errno != EEXIST) {
                break;
            }
        }
        const int error = errno;
        held_.reset();
        return error;
    }

    bool unnamed() const {
        return name_.empty();
    }

    // Gives a complete unnamed file `name` in the folder, which must not exist: 0, or the errno
    // (EEXIST when it does).
    int linkAs(const std::string& name) const {
#ifdef O_TMPFILE
        char self[32];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_.get());
        if (::linkat(AT_FDCWD, self, folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return 0;
        }
        // No /proc: the direct way, which needs CAP_DAC_READ_SEARCH.
        if (errno == ENOENT && ::linkat(fd_.get(), "", folder_, name.c_str(), AT_EMPTY_PATH) == 0) {
            return 0;
        }
        return errno;
#else
        (void)name;
        return EINVAL;
#endif
    }

    // Gives a complete unnamed file a temporary name, to be renamed over the old file.
    int link() {
        if (!unnamed()) {
            return 0;
        }
        held_.emplace();
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            std::string name = temporaryName();
            pending_ = armPendingName(folder_, name);
            error = linkAs(name);
            if (error == 0) {
                name_ = std::move(name);
                return 0;
            }
            disarmPendingName(pending_);
        }
        held_.reset();
        return error;
    }

    int renameOver(const std::string& name) {
        if (::renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) {
            return errno;
        }
        name_.clear();
        disarmPendingName(pending_);
        return 0;
    }

private:
    int folder_ = -1;
    UniqueFd fd_;
    std::string name_;
    PendingName* pending_ = nullptr;  // armed while the file has a name
    std::optional<SignalsHeld> held_;
};

// Gives the new file the old one's owner and group, ACLs, extended attributes and permission
// bits. False when the system refuses any of them: the file would not be what it was.
bool copyIdentity(int to, int from, const struct stat& old) {
    struct stat made {};
    if (::fstat(to, &made) != 0) {
        return false;
    }
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        ::fchown(to, old.st_uid, old.st_gid) != 0) {
        return false;
    }
#ifdef LEVELKIT_HAVE_ACL_ATTR
    // The default check skips the attributes that hold ACLs (perm_copy_fd copies those) and those
    // that /etc/xattr.conf says are not to be copied.
    if (::perm_copy_fd("", from, "", to, nullptr) != 0 ||
        ::attr_copy_fd("", from, "", to, nullptr, nullptr) != 0) {
        return false;
    }
#else
    (void)from;
#endif
    // Last: a change of owner clears the setuid and setgid bits, and here both were kept.
    return ::fchmod(to, old.st_mode & 07777) == 0;
}

void syncFolder(const Location& at) {
    // A failure here comes after the new file is in place, so it changes nothing the caller could
    // act on.
    if (at.syncable) {
        ::fsync(at.folder.get());
    }
}

// A new file renamed over the old one, or (nothing) when the replacement cannot keep the old file
// what it was and the save must write in place instead. `old` and `current` (the old file open for
// writing) are null and -1 when there is no old file.
std::optional<Status> replaceWithNewFile(const std::string& path, const Location& at,
                                         const struct stat* old, int current, Pieces pieces) {
    const auto failed = [&](int error) { return std::optional<Status>(writeFailure(path, error)); };
    Temporary temp;
    // A new file gets what opening it would give: 0666 under the umask or the folder's default ACL.
    if (const int error = temp.create(at.folder.get(), old != nullptr ? 0600 : 0666)) {
        // A folder the caller cannot create files in still lets an existing file be written.
        if (old != nullptr && (error == EACCES || error == EPERM)) {
            return std::nullopt;
        }
        return failed(error);
    }
    if (old != nullptr && !copyIdentity(temp.fd(), current, *old)) {
        return std::nullopt;
    }
    if (!writeGathered(temp.fd(), pieces)) {
        return failed(errno);
    }
    if (::fsync(temp.fd()) != 0) {
        return failed(errno);
    }
    // A new file appears whole under its own name at once, never under a temporary one. EEXIST:
    // a file of that name came meanwhile, and is replaced like any other.
    if (old == nullptr && temp.unnamed()) {
        const int error = temp.linkAs(at.name);
        if (error == 0) {
            syncFolder(at);
            return Status{};
        }
        if (error != EEXIST) {
            return failed(error);
        }
    }
    if (const int error = temp.link()) {
        return failed(error);
    }
    if (const int error = temp.renameOver(at.name)) {
        // A sticky folder (EPERM), a mount point (EBUSY) or another file system (EXDEV) in the way.
        if (old != nullptr && (error == EPERM || error == EBUSY || error == EXDEV)) {
            return std::nullopt;
        }
        return failed(error);
    }
    syncFolder(at);
    return Status{};
}

// Writes `length` bytes of `from` into `to`, both from offset 0, without moving either offset:
// copy_file_range where the file system takes it (a clone on some), read and write otherwise.
// 0, or the errno of the failure.
int copyData(int from, int to, std::uint64_t length) {
    off_t in = 0;
    off_t out = 0;
    bool ranged = true;
    std::vector<std::uint8_t> buffer;
    while (static_cast<std::uint64_t>(in) < length) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(length - in, 1u << 30));
        ssize_t moved = -1;
#ifdef __linux__
        if (ranged) {
            moved = ::copy_file_range(from, &in, to, &out, chunk, 0);
            if (moved < 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL ||
                              errno == EOPNOTSUPP || errno == EPERM)) {
                ranged = false;
                continue;
            }
        } else
#endif
        {
            (void)ranged;
            buffer.resize(std::min<std::size_t>(chunk, 1u << 20));
            moved = ::pread(from, buffer.data(), buffer.size(), in);
            if (moved > 0) {
                for (ssize_t done = 0; done < moved;) {
                    const ssize_t put =
                        ::pwrite(to, buffer.data() + done, static_cast<std::size_t>(moved - done),
                                 out + done);
                    if (put < 0 && errno != EINTR) {
                        return errno;
                    }
                    done += std::max<ssize_t>(put, 0);
                }
                in += moved;
                out += moved;
            }
        }
        if (moved < 0 && errno != EINTR) {
            return errno;
        }
        if (moved == 0) {
            return EIO;  // the file ended before its length: it changed meanwhile
        }
    }
    return 0;
}

// The copy of a file that is written in place: the file's name and this suffix, beside it.
constexpr const char* kCopySuffix = ".lkbackup";

// The copy an interrupted write in place left of the file `file` at `at`. Only a copy that is a
// regular file with a single name, owned by the caller or by the file's owner, is taken for one
// (open for reading): anyone may create files in a shared folder, and a planted "copy" must not
// be written into the file. Anything else of that name is Foreign.
struct FoundCopy {
    enum { None, Trusted, Foreign } state = None;
    UniqueFd fd;
    std::string name;
};

FoundCopy findCopy(const Location& at, const struct stat& file) {
    FoundCopy copy;
    copy.name = at.name + kCopySuffix;
    struct stat info {};
    if (::fstatat(at.folder.get(), copy.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return copy;
    }
    copy.state = FoundCopy::Foreign;
    if (S_ISREG(info.st_mode) && info.st_nlink == 1 &&
        (info.st_uid == ::geteuid() || info.st_uid == file.st_uid)) {
        copy.fd = UniqueFd(
            ::openat(at.folder.get(), copy.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        struct stat opened {};
        if (copy.fd && ::fstat(copy.fd.get(), &opened) == 0 && opened.st_ino == info.st_ino &&
            opened.st_dev == info.st_dev) {
            copy.state = FoundCopy::Trusted;
        }
    }
    return copy;
}

// Writes the copy back into the file open as `fd` and removes it: what a write in place that did
// not finish leaves to its next save or lock. 0, or the errno of the failure (the copy stays).
int restoreFrom(const Location& at, const FoundCopy& copy, int fd) {
    struct stat info {};
    if (::fstat(copy.fd.get(), &info) != 0) {
        return errno;
    }
    const auto length = static_cast<std::uint64_t>(info.st_size);
    if (const int error = copyData(copy.fd.get(), fd, length)) {
        return error;
    }
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0 || ::fsync(fd) != 0 ||
        ::unlinkat(at.folder.get(), copy.name.c_str(), 0) != 0) {
        return errno;
    }
    syncFolder(at);
    return 0;
}

// Makes a complete, durable copy of the file `file` (open for writing as `fd`) under `name`: a new
// file written and synced before it gets the name, and the folder synced after. 0; ENOTSUP when no
// copy can be made here (a folder the caller cannot create files in, a file it cannot read, a
// name too long for the suffix); or the errno of a failure.
int makeCopy(const Location& at, const struct stat& file, const std::string& name) {
    UniqueFd source(::openat(at.folder.get(), at.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat opened {};
    if (!source) {
        return errno == EACCES ? ENOTSUP : errno;
    }
    if (::fstat(source.get(), &opened) != 0) {
        return errno;
    }
    if (opened.st_ino != file.st_ino || opened.st_dev != file.st_dev) {
        return EAGAIN;  // the name was given to another file meanwhile
    }
    Temporary temp;
    if (const int error = temp.create(at.folder.get(), 0600)) {
        return error == EACCES || error == EPERM || error == EROFS ? ENOTSUP : error;
    }
    // The copy is the file as it was, owner and permissions included where the caller may give
    // them; otherwise it stays the caller's, readable by nobody else.
    if (!copyIdentity(temp.fd(), source.get(), file)) {
        ::fchmod(temp.fd(), 0600);
    }
    if (const int error =
            copyData(source.get(), temp.fd(), static_cast<std::uint64_t>(file.st_size))) {
        return error;
    }
    if (::fsync(temp.fd()) != 0) {
        return errno;
    }
    int error = temp.unnamed() ? temp.linkAs(name) : temp.renameOver(name);
    if (error == ENAMETOOLONG) {
        error = ENOTSUP;
    }
    if (error == 0) {
        syncFolder(at);
    }
    return error;
}

// The bytes go into the file itself. The new length is reserved first, so that a full disk fails
// before the first byte changes.
int writeInPlace(int fd, bool regular, Pieces pieces) {
    std::uint64_t length = 0;
    for (const std::span<const std::uint8_t> piece : pieces) {
        length += piece.size();
    }
#ifdef __linux__
    // FALLOC_FL_KEEP_SIZE reserves without changing the length, so a failure leaves the file as it
    // was. A file system that cannot reserve is written all the same.
    if (regular && length > 0 &&
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        return errno;
    }
#endif
    if (!writeGathered(fd, pieces)) {
        return errno;
    }
    if (regular && ::ftruncate(fd, static_cast<off_t>(length)) != 0) {
        return errno;
    }
    // A device or a pipe has nothing to sync.
    if (::fsync(fd) != 0 && (regular || (errno != EINVAL && errno != EROFS))) {
        return errno;
    }
    return 0;
}

// The fallback, for a regular file: a complete copy of the old file is made durable beside it
// first (or one that an interrupted save left is kept), so that the file or its copy is always
// whole; then the file is written in place and synced, and the copy removed. A failed write puts
// the copy back. Signals are held back throughout.
Status saveInPlace(const std::string& path, const Location& at, int fd, const struct stat& old,
                   Pieces pieces) {
    const SignalsHeld held;
    if (!S_ISREG(old.st_mode)) {
        const int error = writeInPlace(fd, false, pieces);
        return error == 0 ? Status{} : writeFailure(path, error);
    }
    FoundCopy copy = findCopy(at, old);
    if (copy.state == FoundCopy::Foreign &&
        ::unlinkat(at.folder.get(), copy.name.c_str(), 0) != 0 && errno != ENOENT) {
        return writeFailure(path, errno);
    }
    bool protectedWrite = copy.state == FoundCopy::Trusted;
    if (!protectedWrite) {
        const int error = makeCopy(at, old, copy.name);
        if (error != 0 && error != ENOTSUP) {
            return writeFailure(path, error);
        }
        protectedWrite = error == 0;
    }
    if (const int error = writeInPlace(fd, true, pieces)) {
        if (protectedWrite) {
            if (FoundCopy made = findCopy(at, old); made.state == FoundCopy::Trusted) {
                restoreFrom(at, made, fd);
            }
        }
        return writeFailure(path, error);
    }
    if (protectedWrite) {
        if (::unlinkat(at.folder.get(), copy.name.c_str(), 0) != 0) {
            return writeFailure(path, errno);
        }
        syncFolder(at);
    }
    return {};
}

// A replacement makes any copy an interrupted write in place left stale: it goes once the new file
// is in place. 0, or the errno of the failure to remove one that would otherwise be put back.
int removeStaleCopy(const Location& at, const struct stat& old) {
    const FoundCopy copy = findCopy(at, old);
    if (copy.state == FoundCopy::None) {
        return 0;
    }
    if (::unlinkat(at.folder.get(), copy.name.c_str(), 0) != 0 && errno != ENOENT) {
        return copy.state == FoundCopy::Trusted ? errno : 0;
    }
    syncFolder(at);
    return 0;
}

Status save(const std::string& path, Pieces pieces) {
    Location at;
    if (const int error = locate(path, at)) {
        return writeFailure(path, error);
    }
    UniqueFd current(
        ::openat(at.folder.get(), at.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (!current) {
        if (errno != ENOENT) {
            // Among them EACCES for a file the caller may not write, and EISDIR.
            return writeFailure(path, errno);
        }
        return *replaceWithNewFile(path, at, nullptr, -1, pieces);
    }
    struct stat old {};
    if (::fstat(current.get(), &old) != 0) {
        return writeFailure(path, errno);
    }
    if (S_ISREG(old.st_mode) && old.st_nlink == 1) {
        if (std::optional<Status> replaced =
                replaceWithNewFile(path, at, &old, current.get(), pieces)) {
            if (*replaced) {
                if (const int error = removeStaleCopy(at, old)) {
                    return writeFailure(path, error);
                }
            }
            return std::move(*replaced);
        }
    }
    return saveInPlace(path, at, current.get(), old, pieces);
}

#endif

}  // namespace

#ifndef _WIN32

Status detail::restoreInterruptedSave(const std::string& path) {
    return guardMemory(
        [&]() -> Status {
            // Whatever is in the way of a restore is left to the read and the save that follow.
            Location at;
            if (locate(path, at) != 0) {
                return {};
            }
            UniqueFd file(::openat(at.folder.get(), at.name.c_str(),
                                   O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
            struct stat info {};
            if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
                return {};
            }
            const FoundCopy copy = findCopy(at, info);
            if (copy.state != FoundCopy::Trusted) {
                return {};
            }
            const SignalsHeld held;
            const int error = restoreFrom(at, copy, file.get());
            return error == 0 ? Status{} : writeFailure(path, error);
        },
        [&] { return writeFailure(path, kOutOfMemory); });
}

#endif

void installSignalCleanup() {
#ifndef _WIN32
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) {
        return;
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        // An ignored signal (nohup) or one the program handles itself is left as it is.
        if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction cleanup {};
        cleanup.sa_handler = removePendingNamesAndDie;
        ::sigemptyset(&cleanup.sa_mask);
        ::sigaddset(&cleanup.sa_mask, SIGINT);
        ::sigaddset(&cleanup.sa_mask, SIGTERM);
        ::sigaddset(&cleanup.sa_mask, SIGHUP);
        ::sigaction(signal, &cleanup, nullptr);
    }
#endif
}

Status replaceFile(const std::string& path, Pieces pieces) {
    return guardMemory([&] { return save(path, pieces); },
                       [&] { return writeFailure(path, kOutOfMemory); });
}

}  // namespace levelkit
