// Opening and reading files. Saving them is safe_save.hpp, locking a level level_lock.hpp.
//
// Threads: every function here may be called from several threads at once; one open file is the C
// library's, which orders the calls made on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <levelkit/base/error.hpp>
#include <levelkit/base/export.hpp>

namespace levelkit {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens with the C library's modes ("rb" for every input of this tool). On Windows `path` is UTF-8,
// so that names in any script open.
LEVELKIT_EXPORT FilePtr openFile(const std::string& path, const char* mode);

// The length of an open file, found by seeking to its end and back to the start.
LEVELKIT_EXPORT std::optional<std::uint64_t> fileLength(std::FILE* file);

// Reads exactly `out.size()` bytes; false on a short read or a read error.
LEVELKIT_EXPORT bool readExactly(std::FILE* file, std::span<std::uint8_t> out);

// What an open file is: a folder (which opens but does not read), a regular file with its length,
// or something else (a pipe, a device, a /proc file) whose length only reading it tells.
struct FileStatus {
    bool directory = false;
    bool regular = false;
    std::uint64_t length = 0;  // regular files only
};

// The status of an open file; nothing, with errno set, when the system cannot tell.
LEVELKIT_EXPORT std::optional<FileStatus> fileStatus(std::FILE* file);

#ifdef _WIN32
// Text that Windows hands over as UTF-16 (arguments, system messages), in the UTF-8 that every path
// and message has inside the program.
LEVELKIT_EXPORT std::string utf8FromWide(std::wstring_view wide);

// The body of a program's wmain: Windows hands a narrow main its arguments in the ANSI code page,
// which cannot hold most names, so a program takes them as UTF-16 and `run` gets them as UTF-8, the
// encoding of every path inside the programs (files are opened by their UTF-16 names again). While
// `run` runs, the console shows printed text as UTF-8; the user's own code page, which outlives
// the process, is put back afterwards. Returns what `run` returns.
LEVELKIT_EXPORT int runWithUtf8Arguments(int argc, wchar_t** argv,
                                         int (*run)(int argc, const char* const* argv));
#endif

}  // namespace levelkit
