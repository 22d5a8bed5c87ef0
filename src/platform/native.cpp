/*
 * Builds the errors that the platform files report: on Windows, the system's text for a
 * GetLastError code, trimmed at its end, and on either platform a WriteFailed error at the Writing
 * step that carries the system's code.
 */
#include "platform/native.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

#include "base/errors.hpp"

namespace levelkit {

#ifdef _WIN32

namespace detail {

std::string systemText(unsigned long error) {
    wchar_t* text = nullptr;
    ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // FormatMessageW leaves text null when it has no message for the code, so the reason becomes
    // "error " and the number.
    std::string reason = text != nullptr ? utf8FromWide(text) : "error " + std::to_string(error);
    ::LocalFree(text);
    // Trims trailing line breaks, spaces and full stops: "Access is denied.\r\n" becomes "Access
    // is denied".
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason;
}

Error writeFailure(const std::string& path, unsigned long error) {
    return Error{.kind = ErrorKind::WriteFailed,
                 .step = ErrorStep::Writing,
                 .path = path,
                 .systemError = static_cast<int>(error)};
}

}  // namespace detail

#else

namespace detail {

Error writeFailure(const std::string& path, int error) {
    return Error{.kind = ErrorKind::WriteFailed,
                 .step = ErrorStep::Writing,
                 .path = path,
                 .systemError = error};
}

}  // namespace detail

#endif

}  // namespace levelkit
