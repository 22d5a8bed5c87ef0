// Saves that keep the file what it was: one table of situations, each saved in a child process as
// the user it concerns (the suite runs as root in CI), then the lock that keeps concurrent changes
// of one level from losing each other, signals during saves, and very long names and paths.
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <levelkit/platform/level_lock.hpp>
#include <levelkit/platform/safe_save.hpp>

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using levelgen::Bytes;
using testsupport::ScratchDir;

struct User {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

constexpr uid_t kOwner = 4301;
constexpr uid_t kOther = 4302;
constexpr gid_t kTeam = 4350;
constexpr uid_t kNobody = 65534;
const User kOwnerUser{kOwner, kOwner, {kOwner}};
const User kTeamMember{kOther, kOther, {kOther, kTeam}};
const User kOtherUser{kOther, kOther, {kOther}};

// Runs `body` in a forked child with umask 022, as `who` when given (otherwise as root), and
// returns what it returned. An empty text means success; anything else is the failure.
std::string runAs(const std::optional<User>& who, const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return "pipe failed";
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        ::umask(022);
        std::string out;
        if (who && (::setgroups(who->groups.size(), who->groups.data()) != 0 ||
                    ::setresgid(who->gid, who->gid, who->gid) != 0 ||
                    ::setresuid(who->uid, who->uid, who->uid) != 0)) {
            out = "cannot become the user";
        } else {
            out = body();
        }
        const ssize_t written = ::write(channel[1], out.data(), out.size());
        ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string out;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

// A scratch folder that the other users reach whatever TMPDIR is (a `mktemp -d` folder is 0700):
// it is made in /tmp and opened to everyone's search.
class UsersScratch {
public:
    UsersScratch() {
        std::string pattern = "/tmp/levelkit-users.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.c_str(), 0755) != 0) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~UsersScratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    UsersScratch(const UsersScratch&) = delete;
    UsersScratch& operator=(const UsersScratch&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string save(const std::string& path, const Bytes& bytes) {
    const std::span<const std::uint8_t> pieces[] = {bytes};
    const levelkit::Status saved = levelkit::replaceFile(path, pieces);
    return saved ? "" : saved.error().message();
}

bool isRoot() {
    return ::geteuid() == 0;
}

void own(const fs::path& path, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

struct stat statOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string aclText(const fs::path& path) {
    const acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) {
        return "none";
    }
    char* text = ::acl_to_any_text(acl, nullptr, ',', 0);
    std::string out = text != nullptr ? text : "none";
    ::acl_free(text);
    ::acl_free(acl);
    return out;
}

std::string attributeOf(const fs::path& path, const char* name) {
    char value[64];
    const ssize_t length = ::getxattr(path.c_str(), name, value, sizeof value);
    return length < 0 ? "none" : std::string(value, static_cast<std::size_t>(length));
}

const Bytes kOld = levelgen::pseudoRandomBytes(3000, 1);
const Bytes kNew = levelgen::pseudoRandomBytes(2000, 2);  // shorter: a write in place must cut

const std::string kLongName(255, 'n');

enum class Way { Replaced, InPlace, Refused };

struct Situation {
    const char* name;
    // Makes `level` (and whatever else the situation needs) inside the folder `dir`, as root.
    std::function<void(const fs::path& dir, const fs::path& level)> setup;
    std::optional<User> saver;  // nothing: root
    Way way;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    // A further check of the outcome; it returns what went wrong, or nothing.
    std::function<std::string(const fs::path& dir, const fs::path& level)> check;
    const char* saved = "level.lvl";   // the name the save is given, in the folder
    const char* target = "level.lvl";  // the file the save must change
    bool acl = false;                  // needs ACLs and user attributes in the file system
};

void plainLevel(const fs::path& dir, const fs::path& level, uid_t uid, gid_t gid, mode_t dirMode,
                mode_t mode) {
    own(dir, uid, gid, dirMode);
    levelgen::writeFile(level, kOld);
    own(level, uid, gid, mode);
}

// What each situation must keep. The user-facing outcome is the content, owner, group and mode;
// the way (a new file renamed in, or the old file written in place) shows that writing in place
// stays the fallback.
const Situation kSituations[] = {
    {"root saves a user's level",
     [](auto& dir, auto& level) { plainLevel(dir, level, kOwner, kOwner, 0755, 0640); },
     std::nullopt, Way::Replaced, kOwner, kOwner, 0640, nullptr},
    {"root saves a setuid level of nobody: it stays nobody's",
     [](auto& dir, auto& level) { plainLevel(dir, level, kNobody, kNobody, 0755, 04755); },
     std::nullopt, Way::Replaced, kNobody, kNobody, 04755, nullptr},
    {"the owner saves a level with an ACL and a user attribute",
     [](auto& dir, auto& level) {
         plainLevel(dir, level, kOwner, kOwner, 0755, 0600);
         const acl_t acl = ::acl_from_text("u::rw-,u:4302:r--,g::---,m::r--,o::---");
         ASSERT_EQ(::acl_set_file(level.c_str(), ACL_TYPE_ACCESS, acl), 0) << std::strerror(errno);
         ::acl_free(acl);
         ASSERT_EQ(::setxattr(level.c_str(), "user.levelkit.tag", "kept", 4, 0), 0);
     },
     kOwnerUser, Way::Replaced, kOwner, kOwner, 0640,
     [](auto&, auto& level) -> std::string {
         const std::string acl = aclText(level);
         const std::string tag = attributeOf(level, "user.levelkit.tag");
         if (acl != "user::rw-,user:4302:r--,group::---,mask::r--,other::---" || tag != "kept") {
             return "ACL " + acl + ", attribute " + tag;
         }
         return "";
     },
     "level.lvl", "level.lvl", true},
    {"a group member saves a group-writable level in a setgid shared folder",
     [](auto& dir, auto& level) {
         plainLevel(dir, level, kOwner, kTeam, 0775, 0660);
         own(dir, 0, kTeam, 02775);
     },
     kTeamMember, Way::InPlace, kOwner, kTeam, 0660, nullptr},
    {"another user saves a writable level in a sticky folder",
     [](auto& dir, auto& level) {
         plainLevel(dir, level, kOwner, kOwner, 0777, 0666);
         own(dir, 0, 0, 01777);
     },
     kOtherUser, Way::InPlace, kOwner, kOwner, 0666, nullptr},
    {"the owner saves his level in a sticky folder",
     [](auto& dir, auto& level) {
         plainLevel(dir, level, kOwner, kOwner, 0777, 0644);
         own(dir, 0, 0, 01777);
     },
     kOwnerUser, Way::Replaced, kOwner, kOwner, 0644, nullptr},
    {"a hard-linked level: the other name sees the save",
     [](auto& dir, auto& level) {
         plainLevel(dir, level, kOwner, kOwner, 0755, 0644);
         fs::create_hard_link(level, dir / "other.lvl");
     },
     kOwnerUser, Way::InPlace, kOwner, kOwner, 0644,
     [](auto& dir, auto&) -> std::string {
         return levelgen::readFile(dir / "other.lvl") == kNew ? "" : "the other name is old";
     }},
    {"the owner's write-protected level is refused",
     [](auto& dir, auto& level) { plainLevel(dir, level, kOwner, kOwner, 0755, 0444); }, kOwnerUser,
     Way::Refused, kOwner, kOwner, 0444, nullptr},
    {"root is not refused a write-protected level",
     [](auto& dir, auto& level) { plainLevel(dir, level, kOwner, kOwner, 0755, 0444); },
     std::nullopt, Way::Replaced, kOwner, kOwner, 0444, nullptr},
    {"a writable level in a folder the owner cannot create files in",
     [](auto& dir, auto& level) { plainLevel(dir, level, kOwner, kOwner, 0555, 0644); }, kOwnerUser,
     Way::InPlace, kOwner, kOwner, 0644, nullptr},
    {"a new file gets 0666 under the umask",
     [](auto& dir, auto&) { own(dir, kOwner, kOwner, 0755); }, kOwnerUser, Way::Replaced, kOwner,
     kOwner, 0644, nullptr},
    {"a 255-byte name",
     [](auto& dir, auto&) {
         own(dir, kOwner, kOwner, 0755);
         levelgen::writeFile(dir / kLongName, kOld);
         own(dir / kLongName, kOwner, kOwner, 0640);
     },
     kOwnerUser, Way::Replaced, kOwner, kOwner, 0640, nullptr, kLongName.c_str(),
     kLongName.c_str()},
    {"a dangling link creates its target and stays a link",
     [](auto& dir, auto&) {
         own(dir, kOwner, kOwner, 0755);
         fs::create_directory(dir / "reports");
         own(dir / "reports", kOwner, kOwner, 0755);
         fs::create_symlink("reports/level.lvl", dir / "link.lvl");
     },
     kOwnerUser, Way::Replaced, kOwner, kOwner, 0644,
     [](auto& dir, auto&) -> std::string {
         return fs::is_symlink(dir / "link.lvl") &&
                        namesIn(dir / "reports") == std::set<std::string>{"level.lvl"}
                    ? ""
                    : "the link was replaced, or a temporary file left";
     },
     "link.lvl", "reports/level.lvl"},
    {"a link to a level keeps pointing at the saved level",
     [](auto& dir, auto& level) {
         plainLevel(dir, level, kOwner, kOwner, 0755, 0640);
         fs::create_symlink("level.lvl", dir / "a");
         fs::create_symlink("a", dir / "b");
     },
     kOwnerUser, Way::Replaced, kOwner, kOwner, 0640,
     [](auto& dir, auto&) -> std::string {
         return fs::read_symlink(dir / "a") == "level.lvl" && fs::read_symlink(dir / "b") == "a"
                    ? ""
                    : "a link was replaced";
     },
     "b", "level.lvl"},
};

TEST(SafeSave, KeepsTheFileWhatItWasForEveryUser) {
    if (!isRoot()) {
        GTEST_SKIP() << "acting as other users needs root";
    }
    UsersScratch scratch;
    const fs::path probe = scratch.path() / "probe";
    levelgen::writeFile(probe, kOld);
    const bool attributes = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    int row = 0;
    for (const Situation& situation : kSituations) {
        SCOPED_TRACE(situation.name);
        if (situation.acl && !attributes) {
            std::printf("skipped: %s (no user attributes or ACLs on this file system)\n",
                        situation.name);
            continue;
        }
        const fs::path dir = scratch.path() / std::to_string(row++);
        fs::create_directory(dir);
        situation.setup(dir, dir / "level.lvl");
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const fs::path saved = dir / situation.saved;
        const fs::path target = dir / situation.target;
        const bool existed = fs::exists(target);
        const ino_t inode = existed ? statOf(target).st_ino : 0;
        const std::set<std::string> names = namesIn(dir);

        const std::string message =
            runAs(situation.saver, [&] { return save(saved.string(), kNew); });

        if (situation.way == Way::Refused) {
            EXPECT_EQ(message, saved.string() + ": cannot write (Permission denied)");
            EXPECT_EQ(levelgen::readFile(target), kOld);
        } else {
            EXPECT_EQ(message, "");
            EXPECT_EQ(levelgen::readFile(target), kNew);
        }
        const struct stat after = statOf(target);
        EXPECT_EQ(after.st_uid, situation.uid);
        EXPECT_EQ(after.st_gid, situation.gid);
        EXPECT_EQ(after.st_mode & 07777, situation.mode) << std::oct << (after.st_mode & 07777);
        if (existed) {
            EXPECT_EQ(after.st_ino == inode, situation.way != Way::Replaced)
                << "expected " << (situation.way == Way::Replaced ? "a new file" : "the same file");
        }
        std::set<std::string> expected = names;
        if (!existed && target.parent_path() == dir) {
            expected.insert(target.filename().string());
        }
        EXPECT_EQ(namesIn(dir), expected) << "a temporary file was left, or a name went";
        if (situation.check) {
            EXPECT_EQ(situation.check(dir, target), "");
        }
    }
}

// The kernel's rule for protected links, which the writer applies to the links it follows itself
// whatever the system's setting: a link in a world-writable sticky folder is followed only when it
// belongs to the folder's owner or to the saver. The owner of a private level saves through a link
// that another user planted or owns; a refused save leaves the target as it was and creates none.
TEST(SafeSave, FollowsLinksInSharedFoldersAsTheKernelDoes) {
    if (!isRoot()) {
        GTEST_SKIP() << "acting as other users needs root";
    }
    struct Case {
        const char* name;
        uid_t folderOwner;
        mode_t folderMode;
        uid_t linkOwner;
        bool dangling;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a sticky folder", 0, 01777, kOther, false, false},
        {"another user's dangling link in a sticky folder", 0, 01777, kOther, true, false},
        {"a link of the sticky folder's owner", kOther, 01777, kOther, false, true},
        {"the saver's own link in a sticky folder", 0, 01777, kOwner, false, true},
        {"another user's link in an ordinary folder", kOther, 0755, kOther, false, true},
        {"another user's link in a world-writable folder without the sticky bit", 0, 0777, kOther,
         false, true},
    };
    UsersScratch scratch;
    const fs::path home = scratch.path() / "home";
    fs::create_directory(home);
    own(home, kOwner, kOwner, 0700);
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shared = scratch.path() / ("shared" + std::to_string(row));
        const fs::path target = home / ("level" + std::to_string(row++) + ".lvl");
        fs::create_directory(shared);
        own(shared, c.folderOwner, c.folderOwner, c.folderMode);
        if (!c.dangling) {
            levelgen::writeFile(target, kOld);
            own(target, kOwner, kOwner, 0644);
        }
        const fs::path link = shared / "s.lvl";
        fs::create_symlink(target, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

        const std::string message = runAs(kOwnerUser, [&] { return save(link.string(), kNew); });

        if (c.followed) {
            EXPECT_EQ(message, "");
            EXPECT_TRUE(levelgen::readFile(target) == kNew) << "the target was not saved";
        } else {
            EXPECT_EQ(message, link.string() + ": cannot write (Permission denied)");
            EXPECT_TRUE(c.dangling ? !fs::exists(target) : levelgen::readFile(target) == kOld)
                << "the target was written";
        }
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(namesIn(shared), std::set<std::string>{"s.lvl"});
    }
}

// A write in place that did not finish leaves the file half-written and its copy (NAME.lkbackup)
// whole. Whoever comes next makes the file whole: a lock puts the copy back, a save in place keeps
// it until its own write is done, a replacement removes it. A "copy" that is not one the owner of
// the level or the caller made is never written into the level. Each row runs as the level's owner.
TEST(SafeSave, ACopyLeftByAnInterruptedWriteInPlace) {
    if (!isRoot()) {
        GTEST_SKIP() << "acting as other users needs root";
    }
    enum class Next { Lock, SaveInPlace, Replace };
    struct Case {
        const char* name;
        Next next;
        uid_t copyOwner;
        bool copyIsLink;
        const Bytes* level;  // what the level holds afterwards
        bool copyStays;
    };
    const Bytes torn = [] {
        Bytes bytes = kNew;
        bytes.insert(bytes.end(), kOld.begin() + 2000, kOld.end());
        bytes[1500] ^= 0xff;
        return bytes;
    }();
    const Case cases[] = {
        {"a lock puts the owner's copy back", Next::Lock, kOwner, false, &kOld, false},
        {"a lock ignores another user's copy", Next::Lock, kOther, false, &torn, true},
        {"a lock ignores a link as a copy", Next::Lock, kOwner, true, &torn, true},
        {"a save in place removes the copy once written", Next::SaveInPlace, kOwner, false, &kNew,
         false},
        {"a save in place removes another user's copy", Next::SaveInPlace, kOther, false, &kNew,
         false},
        {"a replacement removes a stale copy", Next::Replace, kOwner, false, &kNew, false},
    };
    UsersScratch scratch;
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = scratch.path() / std::to_string(row++);
        fs::create_directory(dir);
        own(dir, kOwner, kOwner, 0755);
        const fs::path level = dir / "level.lvl";
        const fs::path copy = dir / "level.lvl.lkbackup";
        levelgen::writeFile(level, torn);
        own(level, kOwner, kOwner, 0644);
        if (c.next != Next::Replace) {
            fs::create_hard_link(level, dir / "other.lvl");
        }
        if (c.copyIsLink) {
            levelgen::writeFile(dir / "elsewhere", kOld);
            fs::create_symlink("elsewhere", copy);
            ASSERT_EQ(::lchown(copy.c_str(), c.copyOwner, c.copyOwner), 0);
        } else {
            levelgen::writeFile(copy, kOld);
            own(copy, c.copyOwner, c.copyOwner, 0644);
        }
        const std::string message = runAs(kOwnerUser, [&]() -> std::string {
            if (c.next == Next::Lock) {
                const levelkit::Result<levelkit::LevelLock> lock =
                    levelkit::lockLevelFile(level.string());
                return lock ? "" : lock.error().message();
            }
            return save(level.string(), kNew);
        });
        EXPECT_EQ(message, "");
        EXPECT_TRUE(levelgen::readFile(level) == *c.level) << "the level holds the wrong bytes";
        EXPECT_EQ(fs::exists(fs::symlink_status(copy)), c.copyStays);
        if (c.next != Next::Replace) {
            EXPECT_TRUE(fs::equivalent(level, dir / "other.lvl")) << "the level lost a name";
        }
    }
}

}  // namespace

namespace {

// Saves `first` and `second` in turn, forever, in a child; each signal (SIGINT, SIGTERM) is sent
// at a different moment. However it lands, the process ends with that signal, the file is one of
// the two whole, and no temporary file is left: an unnamed new file dies with the process, and a
// named one only exists while the signal is held back.
TEST(SafeSave, SignalsDuringASaveLeaveNoTemporaryFile) {
    ScratchDir scratch;
    const std::string file = scratch.file("big.lvl");
    const Bytes first = levelgen::pseudoRandomBytes(1 << 20, 3);
    const Bytes second = levelgen::pseudoRandomBytes(3 << 19, 4);
    levelgen::writeFile(file, first);
    for (const int signal : {SIGINT, SIGTERM}) {
        for (int delayMs = 1; delayMs <= 15; delayMs += 2) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(delayMs) +
                         " ms");
            const pid_t pid = ::fork();
            if (pid == 0) {
                for (int i = 0;; ++i) {
                    if (!save(file, i % 2 == 0 ? second : first).empty()) {
                        ::_exit(1);
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            ::kill(pid, signal);
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            EXPECT_EQ(namesIn(scratch.path()), std::set<std::string>{"big.lvl"});
            const Bytes now = levelgen::readFile(file);
            EXPECT_TRUE(now == first || now == second) << "a damaged file of " << now.size();
        }
    }
}

// levelkit-inspect saves pictures in its main thread while its workers inspect the levels ahead.
// Each of SIGINT, SIGTERM and SIGHUP is sent to a worker while a picture's temporary file has a
// name: strace holds the save at its rename for four seconds (the program dies only when they are
// over, since strace holds its main thread). The signal cleanup that the program installs must
// remove that file before the signal ends the program.
TEST(SafeSave, ASignalToAnotherThreadLeavesNoTemporaryFile) {
    if (::access("/usr/bin/strace", X_OK) != 0) {
        GTEST_SKIP() << "holding a save needs strace";
    }
    ScratchDir scratch;
    const Bytes level = levelgen::buildLevel(levelgen::sampleLevel(levelgen::kSmallVersion));
    std::vector<std::string> levels;
    for (int i = 0; i < 80; ++i) {  // more than the levels inspected ahead, so the workers wait
        levels.push_back(scratch.file(std::to_string(i) + ".lvl"));
        levelgen::writeFile(levels.back(), level);
    }
    const fs::path pictures = scratch.path() / "pictures";
    const std::pair<int, std::string> signals[] = {{SIGINT, "+++ killed by SIGINT"},
                                                   {SIGTERM, "+++ killed by SIGTERM"},
                                                   {SIGHUP, "+++ killed by SIGHUP"}};
    for (const auto& [signal, death] : signals) {
        SCOPED_TRACE(death);
        fs::remove_all(pictures);
        fs::create_directory(pictures);
        // An old picture, which the save replaces: a new one would get its own name at once. It
        // starts as a PNG does, or levelkit-inspect would refuse to replace it.
        Bytes oldPicture = kOld;
        const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        std::copy(std::begin(signature), std::end(signature), oldPicture.begin());
        levelgen::writeFile(pictures / "0.lvl.png", oldPicture);
        const std::string trace = scratch.file("trace");
        std::vector<std::string> args = {"strace",
                                         "-f",
                                         "-qq",
                                         "-o",
                                         trace,
                                         "-e",
                                         "trace=renameat,renameat2",
                                         "-e",
                                         "inject=renameat,renameat2:delay_enter=4000000",
                                         LEVELKIT_INSPECT_EXE,
                                         "--jobs",
                                         "2",
                                         "--picture",
                                         pictures.string()};
        args.insert(args.end(), levels.begin(), levels.end());
        const pid_t strace = ::fork();
        if (strace == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            std::vector<char*> argv;
            for (std::string& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            ::execv("/usr/bin/strace", argv.data());
            ::_exit(127);
        }
        // The first picture's temporary name appears while the rename is held; then a worker (any
        // thread but the main one) gets the signal.
        bool named = false;
        for (int wait = 0; wait < 2000 && !named; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (const std::string& name : namesIn(pictures)) {
                named = named || name.starts_with(".lk");
            }
        }
        if (!named) {
            ::kill(strace, SIGKILL);
            ::waitpid(strace, nullptr, 0);
            FAIL() << "no temporary file appeared";
        }
        pid_t inspect = 0;
        std::ifstream(fs::path("/proc") / std::to_string(strace) / "task" / std::to_string(strace) /
                      "children") >>
            inspect;
        pid_t worker = 0;
        for (const fs::directory_entry& task :
             fs::directory_iterator(fs::path("/proc") / std::to_string(inspect) / "task")) {
            const pid_t tid = std::stoi(task.path().filename().string());
            worker = tid != inspect ? tid : worker;
        }
        EXPECT_NE(worker, 0) << "no worker thread";
        EXPECT_EQ(::syscall(SYS_tgkill, inspect, worker, signal), 0) << std::strerror(errno);
        int status = 0;
        ::waitpid(strace, &status, 0);
        std::ifstream log(trace);
        const std::string traced((std::istreambuf_iterator<char>(log)), {});
        EXPECT_NE(traced.find(death), std::string::npos) << traced;
        // The old picture shows that the signal came while the save was held.
        EXPECT_TRUE(levelgen::readFile(pictures / "0.lvl.png") == oldPicture)
            << "the rename was made";
        for (const std::string& name : namesIn(pictures)) {
            EXPECT_FALSE(name.starts_with(".lk")) << "left behind: " << name;
        }
    }
}

// Names and paths as long as the system takes: a 255-byte name (the temporary name must not
// repeat it), a path of 4095 bytes, and a link to a level in a folder deeper than PATH_MAX, which
// no absolute path can name.
TEST(SafeSave, LongNamesPathsAndDeepFolders) {
    ScratchDir scratch;
    const std::string problem = runAs(std::nullopt, [&]() -> std::string {
        if (::chdir(scratch.path().c_str()) != 0) {
            return "chdir";
        }
        std::string path;  // 20 folders of 200 bytes, then a name of 75
        for (int depth = 0; depth < 20; ++depth) {
            path += std::string(200, 'p');
            if (::mkdir(path.c_str(), 0755) != 0) {
                return "mkdir";
            }
            path += '/';
        }
        path += std::string(4095 - path.size(), 'f');
        for (const Bytes* content : {&kOld, &kNew}) {
            if (std::string saved = save(path, *content); !saved.empty()) {
                return "..." + saved.substr(saved.size() - 80);
            }
        }
        if (levelgen::readFile(path) != kNew) {
            return "the 4095-byte path holds the wrong bytes";
        }
        for (int depth = 0; depth < 20; ++depth) {
            const std::string name(250, 'd');
            if (::mkdir(name.c_str(), 0755) != 0 || ::chdir(name.c_str()) != 0) {
                return "cannot go deeper";
            }
        }
        levelgen::writeFile("real.lvl", kOld);
        if (::symlink("real.lvl", "link.lvl") != 0) {
            return "symlink";
        }
        if (std::string saved = save("link.lvl", kNew); !saved.empty()) {
            return saved;
        }
        struct stat link {};
        if (::lstat("link.lvl", &link) != 0 || !S_ISLNK(link.st_mode)) {
            return "the link deep down was replaced by a file";
        }
        return levelgen::readFile("real.lvl") == kNew ? "" : "the level deep down is old";
    });
    EXPECT_EQ(problem, "");
    // Deeper than the tree removal of ScratchDir reaches by path.
    std::error_code ignored;
    fs::remove_all(scratch.path(), ignored);
}

// `levelkit LEVEL LIST | true`: standard output is gone before the first line. The level is saved
// all the same and the status stays 0; SIGPIPE does not end the tool.
TEST(SafeSave, AClosedStandardOutputDoesNotStopTheSave) {
    if (testsupport::windowsTarget()) {
        GTEST_SKIP() << "SIGPIPE is a POSIX signal";
    }
    ScratchDir scratch;
    const std::string level = scratch.file("a.lvl");
    const Bytes before = levelgen::buildLevel(levelgen::sampleLevel(levelgen::kSmallVersion));
    levelgen::writeFile(level, before);
    levelgen::writeFile(scratch.file("swap.txt"), Bytes{'1', ' ', '2', '\n'});
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::execl(LEVELKIT_EXE, LEVELKIT_EXE, level.c_str(), scratch.file("swap.txt").c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(levelgen::readFile(level), before);
}

}  // namespace
