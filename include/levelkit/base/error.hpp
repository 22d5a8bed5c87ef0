// Failures as values. No function of the library prints, exits or lets an exception out: each one
// that can fail returns a Result (or a Status, when there is nothing else to return) that holds
// either its value or an Error.
//
// Threads: Result and Error are plain values, and errorKindName may be called from several threads
// at once.
#pragma once

#include <levelkit/base/cxx20.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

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
    BadText,           // the text form of a level does not build (see TextError for where)
};

// A short stable name of the kind ("cannot-open", "stream-corrupt", ...), for programs and
// bindings that report kinds as text.
LEVELKIT_EXPORT std::string_view errorKindName(ErrorKind kind);

// What the library was doing when it failed.
enum class ErrorStep : std::uint8_t {
    ReadingFile,      // opening or reading a file, or taking a level apart from its bytes
    Locking,          // taking a level's lock
    DecodingStream,   // decompressing a stream
    ParsingInfo,      // reading the level information from stream 0
    UsingEventMap,    // making, reading or changing an event map view, or counting its events
    UsingDictionary,  // reading or changing the tile dictionary
    SwappingTiles,    // swapping a level's tiles by a swap list
    Encoding,         // preparing a stream's decoded bytes before they are compressed
    Compressing,      // compressing a stream
    Writing,          // writing a level or a file
    ParsingSwapList,  // parsing the text of a swap list
    Loading,          // checking what loading a level would take before anything is decoded
    Checking,         // checking a level
    Allocating,       // allocating or copying a buffer
};

// A short stable name of the step ("read-file", "decode-stream", ...), like errorKindName.
LEVELKIT_EXPORT std::string_view errorStepName(ErrorStep step);

// An argument outside the values a call accepts (the facts of a Misuse): its name as the header
// declares it, the value given and the range of valid values, minimum to maximum (an empty range,
// maximum below minimum, when no value is valid, as for a cell of a map with no cells).
struct BadArgument {
    std::string_view name{};  // a name the library holds for the whole run
    std::int64_t value = 0;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
};

// A failure, as facts a program can switch on and word itself; message() words it plainly.
struct Error {
    ErrorKind kind = ErrorKind::Misuse;
    ErrorStep step = ErrorStep::ReadingFile;
    int stream = -1;      // the stream concerned, or -1
    std::string path{};   // the file concerned, or empty (a level parsed from memory)
    int systemError = 0;  // errno of the failed system call, or 0; on Windows the steps Writing
                          // and Locking carry GetLastError codes
    // For data errors, where known: the byte offset of the fault in the data the step read, and
    // the size that was needed or recorded against the size found.
    std::optional<std::uint64_t> offset{};
    std::optional<std::uint64_t> expected{};
    std::optional<std::uint64_t> actual{};
    // For a Misuse of one argument, which one and why.
    std::optional<BadArgument> argument{};

    // One plain sentence: "castle.lvl: stream 1 does not decode (corrupt data)", "castle.lvl:
    // cannot open (No such file or directory)", "invalid call while using the event map (x is 300,
    // not 0 to 99)"; without a path, no "name: " in front.
    LEVELKIT_EXPORT std::string message() const;

    // The system's wording of systemError ("No such file or directory"), or "" when it is 0.
    LEVELKIT_EXPORT std::string reason() const;
};

// `E` is Error for everything but the reader of the text form, whose failures name a line.
template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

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

    E& error() & { return std::get<1>(state_); }
    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, E> state_;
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
