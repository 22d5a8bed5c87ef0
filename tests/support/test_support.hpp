// Shared helpers of the test suite: scratch folders, running the built tool, and checking the
// library's archives and error values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <levelkit/levelkit.hpp>

#include "level_builder.hpp"

namespace levelkit {

// How gtest shows an error value in a failed expectation.
inline void PrintTo(const Error& error, std::ostream* out) {
    *out << errorKindName(error.kind) << " while " << errorStepName(error.step) << ", stream "
         << error.stream << ", system error " << error.systemError << ": " << error.message();
}

}  // namespace levelkit

namespace testsupport {

// A fresh folder under the system's temporary directory, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A path inside the folder, as a string.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

struct RunResult {
    std::string out;           // everything the tool wrote to standard output
    std::string err;           // standard error (the tool writes none; sanitizers do)
    int status = -1;           // exit status, or -1 when the tool did not exit normally
    long peakResidentKiB = 0;  // the tool's peak resident memory (Linux)
};

struct RunOptions {
    // Limits the size of files the tool may write (RLIMIT_FSIZE), with SIGXFSZ ignored, so that a
    // write beyond it fails with EFBIG: a full disk, as seen by the tool, even when run as root.
    std::optional<std::uint64_t> fileSizeLimit;
    // Limits the tool's address space (RLIMIT_AS), so that a large allocation fails as it would on
    // a machine without the memory.
    std::optional<std::uint64_t> addressSpaceLimit;
    std::string workingDirectory;  // empty: the test's own
    std::string standardInput;     // a file the tool reads as standard input; empty: the test's own
};

// True in a build under AddressSanitizer, whose programs cannot run under an address-space limit
// and whose freed memory stays resident a while, so that peak-memory bounds do not hold.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// True when the tests run a Windows build of the tool (LEVELKIT_TARGET=windows, set by
// scripts/windows-test): its text files end lines in "\r\n", and it keeps no permission bits.
bool windowsTarget();

// `text` with every "\r\n" turned into "\n": what a text-mode reader on Windows sees.
std::string withLineFeeds(const std::string& text);

// `text` with entry 3 (the event map's) of the layer array `field` ("layerWidth", "layerHeight")
// of a level's text form set to `value`.
std::string withEventLayer(std::string text, const std::string& field, std::uint32_t value);

// `text` with the first `from` replaced by `to`; a test failure when `from` is not there.
std::string replaced(std::string text, const std::string& from, const std::string& to);

// The reason in "Failed to write file: PATH (reason)" when RunOptions::fileSizeLimit stops a write:
// strerror(EFBIG) on Linux; wine hands EFBIG to a Windows program as ERROR_GEN_FAILURE.
std::string fileSizeLimitReason();

// Runs `program` with `args` (without the program name) and collects what it writes.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// Runs the built levelkit with `args` (without the program name), or the program named by the
// environment variable LEVELKIT_EXE when it is set (scripts/windows-test points it at a script that
// starts levelkit.exe under wine). A Windows build's "\r\n" on standard output reads as "\n".
RunResult runLevelkit(const std::vector<std::string>& args, const RunOptions& options = {});

inline bool exists(const std::string& path) {
    return std::filesystem::exists(path);
}

inline levelgen::Bytes bytesOf(std::span<const std::uint8_t> bytes) {
    return levelgen::Bytes(bytes.begin(), bytes.end());
}

// The level file `file` parsed in memory; it must parse.
levelkit::LevelArchive parsedLevel(const levelgen::Bytes& file);

// The level file `file` parsed and loaded with `flags`; it must load.
levelkit::LoadedLevel loadedLevel(const levelgen::Bytes& file, unsigned flags);

// A copy of an archive, which the library keeps move-only.
levelkit::LevelArchive copyOf(const levelkit::LevelArchive& archive);

// The same header fields and the same streams held, byte for byte.
bool sameArchive(const levelkit::LevelArchive& a, const levelkit::LevelArchive& b);

// The error a call must have returned: its kind, stream and step.
struct ExpectedError {
    levelkit::ErrorKind kind;
    int stream = -1;
    levelkit::ErrorStep step = levelkit::ErrorStep::ReadingFile;
};

testing::AssertionResult isError(const levelkit::Error& error, const ExpectedError& expected);

template <class T>
testing::AssertionResult failsWith(const levelkit::Result<T>& result,
                                   const ExpectedError& expected) {
    if (result.ok()) {
        return testing::AssertionFailure() << "succeeded";
    }
    return isError(result.error(), expected);
}

// `result` holds a value; on failure the message shows the error.
template <class T>
testing::AssertionResult succeeded(const levelkit::Result<T>& result) {
    if (result.ok()) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << testing::PrintToString(result.error());
}

}  // namespace testsupport
