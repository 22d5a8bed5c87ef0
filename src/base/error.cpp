#include <levelkit/base/error.hpp>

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

}  // namespace levelkit
