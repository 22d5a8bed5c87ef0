// Failures as values. No function of the library prints, exits or lets an exception out: each one
// that can fail returns a Result (or a Status, when there is nothing else to return) that holds
// either its value or an Error.
//
// Threads: Result and Error are plain values, and errorKindName may be called from several threads
// at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <levelkit/base/export.hpp>

namespace levelkit {

enum class ErrorKind : std::uint8_t {
    CannotOpen,        // a file could not be opened
    ShortFile,         // the level is shorter than its header and the streams it records
    ReadFailed,        // a file was opened but could not be read
    StreamCorrupt,     // a stream does not decode
    StreamOverrun,     // a stream decodes past its recorded size
    CompressFailed,    // the compressor failed
    EmptyInput,        // nothing (or more than 4 GiB) to compress
    InfoTooShort,      // stream 0 is shorter than its layout
    EventMapTooShort,  // the event map is shorter than its width x height cells
    WriteFailed,       // a file could not be written; the old one is as it was
    OutOfMemory,       // an allocation that the input asked for failed
    Misuse,            // a call the library cannot honour: a released stream, a missing record
    BadSwapList,       // a swap list holds a byte that is neither a digit nor a separator
    TooLarge,          // the level records more decoded bytes than the caller allows
    Busy,              // another writer held the level's lock for the whole timeout
};

// A short stable name of the kind ("cannot-open", "stream-corrupt", ...), for programs and
// bindings that report kinds as text.
LEVELKIT_EXPORT std::string_view errorKindName(ErrorKind kind);

struct Error {
    ErrorKind kind = ErrorKind::Misuse;
    int stream = -1;      // the stream concerned, or -1
    int systemError = 0;  // errno (on Windows, GetLastError) of the failed system call, or 0
    // What the levelkit command prints for this failure, in order, each without its line end: the
    // failing step's own line first, then those its callers added.
    std::vector<std::string> lines;

    // The lines joined by "\n".
    LEVELKIT_EXPORT std::string message() const;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // The value; on an error these throw std::bad_variant_access rather than read garbage.
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    Error& error() & { return std::get<1>(state_); }
    const Error& error() const& { return std::get<1>(state_); }
    Error&& error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    Error& error() & { return error_.value(); }
    const Error& error() const& { return error_.value(); }
    Error&& error() && { return std::move(error_).value(); }

private:
    std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace levelkit
