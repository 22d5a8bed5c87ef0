// Opening and reading files, for the library's own file reading and for both programs. Private:
// none of it is part of the library's interface.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace levelkit {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens with the C library's modes ("rb" for every input of the programs). On Windows `path` is
// UTF-8, so that names in any script open.
FilePtr openFile(const std::string& path, const char* mode);

// The length of an open file, found by seeking to its end and back to the start.
std::optional<std::uint64_t> fileLength(std::FILE* file);

// Reads exactly `out.size()` bytes; false on a short read or a read error.
bool readExactly(std::FILE* file, std::span<std::uint8_t> out);

// What an open file is: a folder (which opens but does not read), a regular file with its length,
// or something else (a pipe, a device, a /proc file) whose length only reading it tells.
struct FileStatus {
    bool directory = false;
    bool regular = false;
    std::uint64_t length = 0;  // regular files only
};

// The status of an open file; nothing, with errno set, when the system cannot tell.
std::optional<FileStatus> fileStatus(std::FILE* file);

#ifdef _WIN32
// Text that Windows hands over as UTF-16 (arguments, system messages), in the UTF-8 that every path
// and message has inside the programs.
std::string utf8FromWide(std::wstring_view wide);

// Paths travel through the programs as UTF-8; Windows wants them as UTF-16.
std::wstring widen(std::string_view utf8);
#endif

}  // namespace levelkit
