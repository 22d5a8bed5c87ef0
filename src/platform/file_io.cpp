/*
 * Wraps the platform's file calls for opening, measuring, status and exact reads, plus
 * write-failure errors. On Windows, UTF-8 names, modes and command-line arguments are converted to
 * and from wide strings. System error codes are turned into trimmed text, and 64-bit seek and stat
 * calls are used. Elsewhere, fopen, fseek/ftell, fstat and strerror are called directly.
 */
#include <levelkit/platform/file_io.hpp>

#ifdef _WIN32
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstring>

#include "base/errors.hpp"
#include "platform/native.hpp"

namespace levelkit {

#ifdef _WIN32

namespace detail {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    // The first call, with no output buffer, returns the length needed; the second call fills the
    // string. Because the size is passed explicitly, no terminating null is counted.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string systemText(unsigned long error) {
    wchar_t* text = nullptr;
    ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // FormatMessageW allocates the text itself; when it yields nothing, the reason falls back to
    // "error" followed by the code's number.
    std::string reason = text != nullptr ? utf8FromWide(text) : "error " + std::to_string(error);
    ::LocalFree(text);
    // Trailing newlines, carriage returns, spaces and periods are stripped so the reason reads
    // cleanly inside the parentheses; a text ending in ".\r\n" loses all three characters.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason;
}

Error writeFailure(const std::string& path, unsigned long error) {
    const std::string reason = systemText(error);
    return makeError(ErrorKind::WriteFailed,
                     formatText("Failed to write file: %s (%s)", path.c_str(), reason.c_str()), -1,
                     static_cast<int>(error));
}

}  // namespace detail

std::string utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

int runWithUtf8Arguments(int argc, wchar_t** argv, int (*run)(int argc, const char* const* argv)) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(utf8FromWide(argv[i]));
    }
    // The pointers are taken only after `arguments` is complete, so no later growth of that vector
    // can move the strings they point into. The trailing null mirrors argv's terminator.
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    pointers.push_back(nullptr);
    // The console prints UTF-8 while `run` executes. The previous code page is restored only if it
    // was read as nonzero, since GetConsoleOutputCP reports failure with 0.
    const UINT consolePage = ::GetConsoleOutputCP();
    ::SetConsoleOutputCP(CP_UTF8);
    const int status = run(argc, pointers.data());
    if (consolePage != 0) {
        ::SetConsoleOutputCP(consolePage);
    }
    return status;
}

// _wfopen, so that a name in any script opens: fopen would take it in the ANSI code page.
FilePtr openFile(const std::string& path, const char* mode) {
    return FilePtr(::_wfopen(detail::widen(path).c_str(), detail::widen(mode).c_str()));
}

// 64-bit offsets: long, which fseek and ftell use, has 32 bits on Windows.
std::optional<std::uint64_t> fileLength(std::FILE* file) {
    if (::_fseeki64(file, 0, SEEK_END) != 0) {
        return std::nullopt;
    }
    const __int64 length = ::_ftelli64(file);
    // A negative offset means failure. Seeking back to the start is needed because the caller
    // reads the header from byte 0 straight after measuring.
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
    const bool regular = (info.st_mode & _S_IFMT) == _S_IFREG;
    // Only a regular file reports its size; a directory or other kind reports length 0.
    return FileStatus{(info.st_mode & _S_IFMT) == _S_IFDIR, regular,
                      regular ? static_cast<std::uint64_t>(info.st_size) : 0};
}

#else

namespace detail {

Error writeFailure(const std::string& path, int error) {
    return makeError(
        ErrorKind::WriteFailed,
        formatText("Failed to write file: %s (%s)", path.c_str(), std::strerror(error)), -1, error);
}

}  // namespace detail

FilePtr openFile(const std::string& path, const char* mode) {
    return FilePtr(std::fopen(path.c_str(), mode));
}

std::optional<std::uint64_t> fileLength(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return std::nullopt;
    }
    const long length = std::ftell(file);
    // As on Windows, the file is rewound so the next read starts at its first byte.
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
    // An empty span succeeds without calling fread. A short read counts as failure, and the caller
    // tells an error from end of file with ferror.
    return out.empty() || std::fread(out.data(), 1, out.size(), file) == out.size();
}

}  // namespace levelkit
