#include "platform/native.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>

#include "base/errors.hpp"

namespace levelkit {

#ifdef _WIN32

namespace detail {

std::string systemText(unsigned long error) {
    wchar_t* text = nullptr;
    ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = text != nullptr ? utf8FromWide(text) : "error " + std::to_string(error);
    ::LocalFree(text);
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

#else

namespace detail {

Error writeFailure(const std::string& path, int error) {
    return makeError(
        ErrorKind::WriteFailed,
        formatText("Failed to write file: %s (%s)", path.c_str(), std::strerror(error)), -1, error);
}

}  // namespace detail

#endif

}  // namespace levelkit
