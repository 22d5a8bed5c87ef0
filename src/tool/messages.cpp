/*
 * Turns the library's Error values into the lines the command prints. failureLines chooses its
 * wording from the step that failed and the kind of fault. When no case matches, it falls back to
 * "Out of memory!" or to the error's own message. The load and save variants append a
 * stream-specific line after those lines. Lines are returned without line ends, and printLines
 * adds one to each.
 */
#include "tool/messages.hpp"

#include <cstdio>

#include "support/format.hpp"

namespace levelkit {
namespace {

// An absent size is shown as 0, so the message keeps its shape.
unsigned long long sizeOf(const std::optional<std::uint64_t>& size) {
    return size.value_or(0);
}

// Only CannotOpen and ShortFile get their own wording; every other kind puts the error's reason in
// parentheses after the path.
std::string loadFailure(const Error& error) {
    if (error.kind == ErrorKind::CannotOpen) {
        return "Failed to load file: " + error.path;
    }
    if (error.kind == ErrorKind::ShortFile) {
        return formatText(
            "Failed to load file: %s (it holds %llu bytes, its header and streams "
            "need %llu)",
            error.path.c_str(), sizeOf(error.actual), sizeOf(error.expected));
    }
    return "Failed to load file: " + error.path + " (" + error.reason() + ")";
}

}  // namespace

std::string uncompressingLine(int stream) {
    return "An error occurred while uncompressing stream " + std::to_string(stream) + "!";
}

std::string compressingLine(int stream) {
    return "An error occurred while compressing stream " + std::to_string(stream) + "!";
}

std::vector<std::string> failureLines(const Error& error) {
    switch (error.step) {
        case ErrorStep::ReadingFile:
        case ErrorStep::Locking:
            // Busy and Misuse while reading or locking are not worded as load failures; they break
            // out to the shared fallback below.
            if (error.kind != ErrorKind::Busy && error.kind != ErrorKind::Misuse) {
                return {loadFailure(error)};
            }
            break;
        case ErrorStep::DecodingStream:
            return {formatText("An error occurred while uncompressing stream%i!", error.stream)};
        case ErrorStep::Compressing:
            // The second, empty line makes printLines leave a blank line after the message.
            if (error.kind == ErrorKind::EmptyInput) {
                return {"Bad input for compression!", ""};
            }
            if (error.kind != ErrorKind::Misuse) {
                return {formatText("An error occurred while compressing stream%i!", error.stream)};
            }
            break;
        case ErrorStep::ParsingInfo:
            if (error.kind == ErrorKind::InfoTooShort) {
                return {
                    formatText("Stream 0 decodes to %llu bytes, fewer than the %llu of its "
                               "layout!",
                               sizeOf(error.actual), sizeOf(error.expected))};
            }
            break;
        case ErrorStep::Encoding:
            // At the encoding step, only stream 1 has its own wording, for a map that is too short
            // or one saved without the level information.
            if (error.stream == 1 && error.kind == ErrorKind::EventMapTooShort) {
                return {
                    formatText("The event map holds %llu bytes, fewer than the %llu it must "
                               "be saved with!",
                               sizeOf(error.actual), sizeOf(error.expected))};
            }
            if (error.stream == 1 && error.kind == ErrorKind::Misuse) {
                return {"The event map cannot be saved without the level information!"};
            }
            break;
        case ErrorStep::Writing:
            // A write failure without a path falls through to the generic message.
            if (!error.path.empty()) {
                return {"Failed to write file: " + error.path + " (" + error.reason() + ")"};
            }
            break;
        case ErrorStep::Loading:
            if (error.kind == ErrorKind::TooLarge) {
                return {
                    formatText("The level records %llu decoded bytes, more than the %llu "
                               "allowed!",
                               sizeOf(error.actual), sizeOf(error.expected))};
            }
            break;
        default:
            break;
    }
    // Reached by every case that did not return, whatever its step.
    if (error.kind == ErrorKind::OutOfMemory) {
        return {"Out of memory!"};
    }
    return {error.message()};
}

std::vector<std::string> loadFailureLines(const Error& error) {
    std::vector<std::string> lines = failureLines(error);
    // A stream that failed to decode gets a second line; the one for stream 2 names no stream.
    if (error.step == ErrorStep::DecodingStream) {
        // The tile dictionary's loader never said which stream it was.
        lines.push_back(error.stream == 2 ? "An error occurred while uncompressing!"
                                          : uncompressingLine(error.stream));
    }
    return lines;
}

std::vector<std::string> saveFailureLines(const Error& error) {
    std::vector<std::string> lines = failureLines(error);
    // Stream 1 gets the numbered compressing line after both encoding and compressing failures.
    // Streams 0 and 2 get an unnumbered line after compressing failures only, and stream 3 gets
    // none.
    if (error.stream == 1 &&
        (error.step == ErrorStep::Encoding || error.step == ErrorStep::Compressing)) {
        lines.push_back(compressingLine(1));
    } else if ((error.stream == 0 || error.stream == 2) && error.step == ErrorStep::Compressing) {
        lines.push_back("An error occurred while compressing!");
    }
    return lines;
}

void printLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        // Writing by length prints every byte of the line, even a NUL, which puts would stop at.
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
}

std::string loadedLine(const std::string& path) {
    return "Level " + path + " loaded.";
}

void printLoaded(const std::string& path) {
    std::puts(loadedLine(path).c_str());
}

}  // namespace levelkit
