/*
 * Turns an Error into the one-line message a user reads and into short fixed names for its kind
 * and step. message() puts the path, when there is one, before a sentence that body() picks by
 * kind. body() borrows doing() for what the step was doing, sizes() for a pair of byte counts and
 * misuseFacts() for an argument's range. badArgument and badIndex make the Misuse errors those
 * sentences describe, and reason() words the system error code an Error may carry.
 */
#include <levelkit/base/error.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/errors.hpp"

#ifdef _WIN32
#include "platform/native.hpp"
#endif

namespace levelkit {
namespace {

// What the step was doing, for sentences that say "while ...".
std::string doing(const Error& error) {
    // Only the decoding, encoding and compressing steps use this; a negative stream (guardMemory's
    // default is -1) leaves it out, so stream 2 gives "decoding stream 2" and -1 gives just
    // "decoding".
    const std::string stream = " stream " + std::to_string(error.stream);
    switch (error.step) {
        case ErrorStep::ReadingFile:
            return "reading the level";
        case ErrorStep::Locking:
            return "locking the level";
        case ErrorStep::DecodingStream:
            return error.stream < 0 ? "decoding" : "decoding" + stream;
        case ErrorStep::ParsingInfo:
            return "parsing the level information";
        case ErrorStep::UsingEventMap:
            return "using the event map";
        case ErrorStep::UsingDictionary:
            return "using the tile dictionary";
        case ErrorStep::SwappingTiles:
            return "swapping tiles";
        case ErrorStep::Encoding:
            return error.stream < 0 ? "encoding" : "encoding" + stream;
        case ErrorStep::Compressing:
            return error.stream < 0 ? "compressing" : "compressing" + stream;
        case ErrorStep::Writing:
            return "writing";
        case ErrorStep::ParsingSwapList:
            return "parsing the swap list";
        case ErrorStep::Loading:
            return "loading the level";
        case ErrorStep::Checking:
            return "checking the level";
        case ErrorStep::Allocating:
            return "allocating a buffer";
    }
    // Reached only for a step value outside the cases above, since each listed case returns.
    return "working";
}

// " (A bytes, E needed)" style details from the sizes, when both are known.
std::string sizes(const Error& error, const char* actualWord, const char* expectedWord) {
    // Both sizes or neither: a message never shows half a pair. With actual 10, expected 64,
    // "bytes" and "needed" this gives " (10 bytes, 64 needed)".
    if (!error.actual || !error.expected) {
        return "";
    }
    return " (" + std::to_string(*error.actual) + " " + actualWord + ", " +
           std::to_string(*error.expected) + " " + expectedWord + ")";
}

// " (x is 300, not 0 to 99)" for a bad argument, else the sizes.
std::string misuseFacts(const Error& error) {
    if (!error.argument) {
        return sizes(error, "given", "expected");
    }
    const BadArgument& argument = *error.argument;
    const std::string given =
        " (" + std::string(argument.name) + " is " + std::to_string(argument.value);
    // A maximum below the minimum is an empty range; badIndex makes one when the count is 0 (0 to
    // -1), which reads "(name is 5, and no value is valid)".
    if (argument.maximum < argument.minimum) {
        return given + ", and no value is valid)";
    }
    return given + ", not " + std::to_string(argument.minimum) + " to " +
           std::to_string(argument.maximum) + ")";
}

std::string body(const Error& error) {
    const std::string stream = "stream " + std::to_string(error.stream);
    // Only a nonzero systemError adds its text, so a failure with no system cause gets no empty
    // parentheses.
    const std::string reason = error.systemError != 0 ? " (" + error.reason() + ")" : std::string();
    switch (error.kind) {
        case ErrorKind::CannotOpen:
            return "cannot open" + reason;
        case ErrorKind::ReadFailed:
            return "cannot read" + reason;
        case ErrorKind::WriteFailed:
            return "cannot write" + reason;
        case ErrorKind::ShortFile:
            return "the level is shorter than its header and streams" +
                   sizes(error, "bytes", "needed");
        case ErrorKind::StreamCorrupt:
            return stream + " does not decode (corrupt data)";
        case ErrorKind::StreamOverrun:
            // The recorded size is optional; without it the sentence still names the stream but no
            // number.
            return error.expected ? stream + " decodes past its recorded " +
                                        std::to_string(*error.expected) + " bytes"
                                  : stream + " decodes past its recorded size";
        case ErrorKind::CompressFailed:
            return stream + " does not compress";
        case ErrorKind::EmptyInput:
            // A nonzero actual size says the stream cannot hold that many bytes; zero or no size
            // means there was nothing to compress.
            return error.actual && *error.actual != 0
                       ? stream + " cannot hold " + std::to_string(*error.actual) + " bytes"
                       : stream + " has nothing to compress";
        case ErrorKind::InfoTooShort:
            return "the level information is shorter than its layout" +
                   sizes(error, "bytes", "needed");
        case ErrorKind::EventMapTooShort:
            return "the event map is shorter than its cells need" + sizes(error, "bytes", "needed");
        case ErrorKind::OutOfMemory:
            return "out of memory while " + doing(error);
        case ErrorKind::Misuse:
            return "invalid call while " + doing(error) + misuseFacts(error);
        case ErrorKind::BadSwapList:
            // The offset, when known, points at the first byte that is neither a digit nor a
            // separator.
            return error.offset ? "not a swap list (byte " + std::to_string(*error.offset) +
                                      " is neither a digit nor a separator)"
                                : "not a swap list";
        case ErrorKind::TooLarge:
            return "the level needs more decoded memory than allowed" +
                   sizes(error, "bytes", "allowed");
        case ErrorKind::Busy:
            return "another program held the lock for the whole timeout";
        case ErrorKind::BadText:
            return "the text of the level does not build";
    }
    // Reached only for a kind outside the cases above; it falls back to naming the step.
    return "failed while " + doing(error);
}

}  // namespace

Error badArgument(ErrorStep step, int stream, std::string_view name, std::int64_t value,
                  std::int64_t minimum, std::int64_t maximum) {
    return Error{.kind = ErrorKind::Misuse,
                 .step = step,
                 .stream = stream,
                 .argument = BadArgument{name, value, minimum, maximum}};
}

// Both numbers are clamped to the largest int64 before conversion, so a huge unsigned value cannot
// turn negative: count 10, value 12 reads "(name is 12, not 0 to 9)", and count 0 gives maximum
// -1, an empty range.
Error badIndex(ErrorStep step, int stream, std::string_view name, std::uint64_t value,
               std::uint64_t count) {
    constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return badArgument(step, stream, name, static_cast<std::int64_t>(std::min(value, kMost)), 0,
                       static_cast<std::int64_t>(std::min(count, kMost)) - 1);
}

// Fixed hyphenated names for a kind, "unknown" for a value outside the listed ones.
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
        case ErrorKind::BadText:
            return "bad-text";
    }
    return "unknown";
}

// The same for steps; these names are separate from the sentences doing() builds.
std::string_view errorStepName(ErrorStep step) {
    switch (step) {
        case ErrorStep::ReadingFile:
            return "read-file";
        case ErrorStep::Locking:
            return "lock";
        case ErrorStep::DecodingStream:
            return "decode-stream";
        case ErrorStep::ParsingInfo:
            return "parse-info";
        case ErrorStep::UsingEventMap:
            return "event-map";
        case ErrorStep::UsingDictionary:
            return "dictionary";
        case ErrorStep::SwappingTiles:
            return "swap-tiles";
        case ErrorStep::Encoding:
            return "encode";
        case ErrorStep::Compressing:
            return "compress";
        case ErrorStep::Writing:
            return "write";
        case ErrorStep::ParsingSwapList:
            return "parse-swap-list";
        case ErrorStep::Loading:
            return "load";
        case ErrorStep::Checking:
            return "check";
        case ErrorStep::Allocating:
            return "allocate";
    }
    return "unknown";
}

// For example "a.lvl: stream 1 does not decode (corrupt data)"; an empty path leaves just the
// sentence.
std::string Error::message() const {
    return (path.empty() ? std::string() : path + ": ") + body(*this);
}

// Empty for 0, which body() also checks before adding parentheses.
std::string Error::reason() const {
    if (systemError == 0) {
        return "";
    }
#ifdef _WIN32
    // On Windows the writing and locking steps hand their code to detail::systemText; every other
    // step, and every step elsewhere, is worded by strerror as an errno value.
    if (step == ErrorStep::Writing || step == ErrorStep::Locking) {
        return detail::systemText(static_cast<unsigned long>(systemError));
    }
#endif
    return std::strerror(systemError);
}

}  // namespace levelkit
