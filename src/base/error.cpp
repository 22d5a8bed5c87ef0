#include <levelkit/base/error.hpp>

#include <cstdarg>
#include <cstdio>

#include "base/errors.hpp"

namespace levelkit {

std::string_view errorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::CannotOpen:
            return "cannot-open";
        case ErrorKind::ShortFile:
            return "short-file";
        case ErrorKind::ReadFailed:
            return "read-failed";
        case ErrorKind::StreamCorrupt:
            return "stream-corrupt";
        case ErrorKind::StreamOverrun:
            return "stream-overrun";
        case ErrorKind::CompressFailed:
            return "compress-failed";
        case ErrorKind::EmptyInput:
            return "empty-input";
        case ErrorKind::InfoTooShort:
            return "info-too-short";
        case ErrorKind::EventMapTooShort:
            return "event-map-too-short";
        case ErrorKind::WriteFailed:
            return "write-failed";
        case ErrorKind::OutOfMemory:
            return "out-of-memory";
        case ErrorKind::Misuse:
            return "misuse";
        case ErrorKind::BadSwapList:
            return "bad-swap-list";
        case ErrorKind::TooLarge:
            return "too-large";
        case ErrorKind::Busy:
            return "busy";
    }
    return "unknown";
}

std::string Error::message() const {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) {
            text += '\n';
        }
        text += lines[i];
    }
    return text;
}

std::string formatText(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    return text;
}

}  // namespace levelkit
