/*
 * Supplies the suite's shared helpers: scratch folders, running a program and capturing its
 * output, and wrappers that parse, load, copy and compare the library's archives and errors.
 * runLevelkit picks the executable and hands it to runProgram. runProgram forks, sets up the
 * child's pipes, limits, standard input and working directory, then execs the program. The parent
 * reads both pipes through drain to their end before it collects the exit status and peak memory.
 * On a Windows target, standard output has its "\r\n" turned into "\n" before the result is
 * returned.
 */
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace testsupport {

ScratchDir::ScratchDir() {
    // mkdtemp replaces the six X's in place, so after the call the string's buffer holds the path
    // of the folder it created.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "levelkit-test.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        // No test can run without its folder, so a failure here stops the whole test binary
        // instead of failing one test.
        std::abort();
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // The error_code overload never throws from the destructor; a removal that fails is ignored.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {

// Reads both pipes to their end at once, so that neither fills up while the tool waits on it.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
    pollfd fds[] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[] = {&out, &err};
    // The number of pipes not yet at their end; each pipe leaves the count exactly once, when it
    // is closed.
    int open = 2;
    while (open > 0) {
        // A timeout of -1 waits until a pipe is ready; a poll cut short by a signal is retried.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("poll");
            std::abort();
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe has its fd set to -1, which poll skips, and a pipe with no events this
            // pass is not read.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            // A zero read means the writer closed its end; any error other than EINTR also ends
            // that pipe, while EINTR leaves it open for the next pass.
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

std::string withLineFeeds(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a carriage return directly before a line feed is dropped: "a\r\nb\r" becomes
        // "a\nb\r".
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += text[i];
        }
    }
    return out;
}

bool windowsTarget() {
    // The environment is read on each call, so a change of LEVELKIT_TARGET during the run is seen
    // at once.
    const char* target = std::getenv("LEVELKIT_TARGET");
    return target != nullptr && std::string(target) == "windows";
}

std::string fileSizeLimitReason() {
    return windowsTarget() ? "General failure" : "File too large";
}

RunResult runLevelkit(const std::vector<std::string>& args, const RunOptions& options) {
    const char* override = std::getenv("LEVELKIT_EXE");
    // An empty LEVELKIT_EXE counts as unset, and the compile-time LEVELKIT_EXE path is used
    // instead.
    return runProgram(override != nullptr && *override != '\0' ? override : LEVELKIT_EXE, args,
                      options);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
    // Pipes rather than files: a file-size limit set for the tool must not cut what it prints.
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec, so that a tool started meanwhile by another thread holds no end of these:
    // a pipe whose write end lives on in another process never reaches its end.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::abort();
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        std::abort();
    }
    if (pid == 0) {
        // In the child, standard output and error become the pipes' write ends; any setup failure
        // exits with 127, which the test sees as that status.
        if (::dup2(outPipe[1], 1) < 0 || ::dup2(errPipe[1], 2) < 0) {
            ::_exit(127);
        }
        // Once duplicated, all four original ends are closed, so the child holds only fds 1 and 2
        // on the pipes.
        for (const int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
            ::close(fd);
        }
        if (options.fileSizeLimit) {
            // Without ignoring SIGXFSZ, a write past the limit would kill the tool instead of
            // failing with EFBIG.
            std::signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limits are set equal, so the tool cannot raise its own limit.
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.addressSpaceLimit) {
            const rlimit limit{*options.addressSpaceLimit, *options.addressSpaceLimit};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (!options.standardInput.empty()) {
            const int input = ::open(options.standardInput.c_str(), O_RDONLY);
            if (input < 0 || ::dup2(input, 0) < 0) {
                ::_exit(127);
            }
            ::close(input);
        }
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
            ::_exit(127);
        }
        std::vector<char*> argv;
        // The program path becomes argv[0]; execv takes char pointers but does not write through
        // them, and the list must end with a null pointer.
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent closed its write ends just above; otherwise neither pipe would reach its end and
    // drain would never return.
    RunResult result;
    // Both pipes are drained before waiting, since a child blocked on a full pipe would never
    // exit.
    drain(outPipe[0], errPipe[0], result.out, result.err);
    int wstatus = 0;
    rusage usage{};
    ::wait4(pid, &wstatus, 0, &usage);
    // A child killed by a signal reports -1.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    // On Linux ru_maxrss is counted in KiB.
    result.peakResidentKiB = usage.ru_maxrss;
    if (windowsTarget()) {  // standard output is in text mode there
        result.out = withLineFeeds(result.out);
    }
    return result;
}

levelkit::LevelArchive parsedLevel(const levelgen::Bytes& file) {
    levelkit::Result<levelkit::LevelArchive> archive = levelkit::parseLevel(file, "level");
    // ADD_FAILURE records a non-fatal failure, and the default archive returned lets the test go
    // on to its other checks.
    if (!archive) {
        ADD_FAILURE() << "the level does not parse: " << testing::PrintToString(archive.error());
        return {};
    }
    return std::move(*archive);
}

levelkit::LoadedLevel loadedLevel(const levelgen::Bytes& file, unsigned flags) {
    levelkit::Result<levelkit::LoadedLevel> level = levelkit::loadLevel(parsedLevel(file), flags);
    if (!level) {
        ADD_FAILURE() << "the level does not load: " << testing::PrintToString(level.error());
        return {};
    }
    return std::move(*level);
}

levelkit::LevelArchive copyOf(const levelkit::LevelArchive& archive) {
    // The header is copied by encoding it and parsing it back; after that, only the streams
    // present in the source are copied byte for byte.
    levelkit::Result<levelkit::LevelArchive> copy =
        levelkit::parseLevelHeader(levelkit::encodeHeader(archive));
    for (std::size_t i = 0; i < levelkit::kStreamCount; ++i) {
        if (archive.streamData[i]) {
            copy->streamData[i] = std::move(*levelkit::ByteBuffer::copyOf(*archive.streamData[i]));
        }
    }
    return std::move(*copy);
}

bool sameArchive(const levelkit::LevelArchive& a, const levelkit::LevelArchive& b) {
    if (levelkit::encodeHeader(a) != levelkit::encodeHeader(b)) {
        return false;
    }
    for (std::size_t i = 0; i < levelkit::kStreamCount; ++i) {
        const auto& x = a.streamData[i];
        const auto& y = b.streamData[i];
        // A stream present on one side and absent on the other makes the archives differ; two
        // absent streams count as equal.
        if (x.has_value() != y.has_value() ||
            (x && !std::equal(x->begin(), x->end(), y->begin(), y->end()))) {
            return false;
        }
    }
    return true;
}

testing::AssertionResult isError(const levelkit::Error& error, const ExpectedError& expected) {
    // Only kind, stream and step are compared: the message and system error may differ.
    if (error.kind == expected.kind && error.stream == expected.stream &&
        error.step == expected.step) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "got " << testing::PrintToString(error) << ", expected "
           << levelkit::errorKindName(expected.kind) << " while "
           << levelkit::errorStepName(expected.step) << ", stream " << expected.stream;
}

std::string withEventLayer(std::string text, const std::string& field, std::uint32_t value) {
    const std::string label = "\ninfo " + field + ":";
    // For example, in "\ninfo layerWidth: 10 20 30 40 50", at stops on the space before 10, the
    // loop moves it to the spaces before 20, 30 and 40, and 40 is replaced, giving "10 20 30 7 50"
    // for a value of 7.
    std::size_t at = text.find(label) + label.size();
    for (int entry = 0; entry < 3; ++entry) {
        at = text.find(' ', at + 1);
    }
    const std::size_t end = text.find(' ', at + 1);
    return text.replace(at + 1, end - at - 1, std::to_string(value));
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // Only the first occurrence is replaced; when there is none, the test fails and the text comes
    // back unchanged.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

}  // namespace testsupport
