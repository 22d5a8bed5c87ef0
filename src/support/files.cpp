/*
 * Gives the file helpers a Windows body and a POSIX body with the same results, while readExactly
 * is shared by both. On Windows, widen and utf8FromWide move text between the programs' UTF-8 and
 * the system's UTF-16, and openFile widens both the path and the mode before opening. fileLength
 * leaves a successfully measured file at its start, ready for reading.
 */
#include "support/files.hpp"

#ifdef _WIN32
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace levelkit {

#ifdef _WIN32

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    // Because the size is given explicitly, no terminating null is counted. The first call
    // therefore returns exactly the number of characters to allocate, and the second call fills
    // them. An empty input returned above, so this size is never zero.
    const int size = static_cast<int>(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    // Uses the same two calls as widen: the first measures the output and the second writes into a
    // string of exactly that length.
    const int size = static_cast<int>(wide.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// _wfopen, so that a name in any script opens: fopen would take it in the ANSI code page.
FilePtr openFile(const std::string& path, const char* mode) {
    return FilePtr(::_wfopen(widen(path).c_str(), widen(mode).c_str()));
}

// 64-bit offsets: long, which fseek and ftell use, has 32 bits on Windows.
std::optional<std::uint64_t> fileLength(std::FILE* file) {
    // Seeks to the end and reads the position there as the length. On success the file is seeked
    // back to its start; on failure its position is left wherever the failing step put it.
    if (::_fseeki64(file, 0, SEEK_END) != 0) {
        return std::nullopt;
    }
    const __int64 length = ::_ftelli64(file);
    if (length < 0 || ::_fseeki64(file, 0, SEEK_SET) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
}

std::optional<FileStatus> fileStatus(std::FILE* file) {
    struct _stat64 info {};
    if (::_fstat64(::_fileno(file), &info) != 0) {
        return std::nullopt;
    }
    // A folder or any other non-regular file reports length 0, whatever st_size holds.
    const bool regular = (info.st_mode & _S_IFMT) == _S_IFREG;
    return FileStatus{(info.st_mode & _S_IFMT) == _S_IFDIR, regular,
                      regular ? static_cast<std::uint64_t>(info.st_size) : 0};
}

#else

FilePtr openFile(const std::string& path, const char* mode) {
    return FilePtr(std::fopen(path.c_str(), mode));
}

std::optional<std::uint64_t> fileLength(std::FILE* file) {
    // Takes the same steps as on Windows, but with the C library's long offsets.
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return std::nullopt;
    }
    const long length = std::ftell(file);
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
}

std::optional<FileStatus> fileStatus(std::FILE* file) {
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) {
        return std::nullopt;
    }
    const bool regular = S_ISREG(info.st_mode);
    return FileStatus{S_ISDIR(info.st_mode), regular,
                      regular ? static_cast<std::uint64_t>(info.st_size) : 0};
}

#endif

bool readExactly(std::FILE* file, std::span<std::uint8_t> out) {
    // An empty span succeeds without calling fread. Otherwise any short count, whether from end of
    // file or from an error, gives false.
    return out.empty() || std::fread(out.data(), 1, out.size(), file) == out.size();
}

}  // namespace levelkit
