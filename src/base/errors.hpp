// Making Error values inside the library, and the one boundary where an allocation failure becomes
// an OutOfMemory error.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include <levelkit/base/error.hpp>

namespace levelkit {

// Misuse at `step` (of `stream`, or -1): argument `name` holds `value`, outside `minimum` to
// `maximum`.
Error badArgument(ErrorStep step, int stream, std::string_view name, std::int64_t value,
                  std::int64_t minimum, std::int64_t maximum);
// The same for an index outside 0 to `count` - 1; values beyond the range of BadArgument saturate.
Error badIndex(ErrorStep step, int stream, std::string_view name, std::uint64_t value,
               std::uint64_t count);

// Runs `body`, a function returning a Result, and turns a std::bad_alloc thrown inside it into the
// error that `onOutOfMemory` makes (its kind is forced to OutOfMemory). Every public function whose
// allocations the input sizes runs its body through this, so none lets the exception out.
template <class Body, class OnOutOfMemory>
auto guardMemory(Body&& body, OnOutOfMemory&& onOutOfMemory) -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        try {
            Error error = onOutOfMemory();
            error.kind = ErrorKind::OutOfMemory;
            return error;
        } catch (const std::bad_alloc&) {
            return Error{.kind = ErrorKind::OutOfMemory};
        }
    }
}

// guardMemory with an OutOfMemory error of `step` and `stream`.
template <class Body>
auto guardMemory(Body&& body, ErrorStep step, int stream = -1) -> decltype(body()) {
    return guardMemory(std::forward<Body>(body), [&] {
        return Error{.kind = ErrorKind::OutOfMemory, .step = step, .stream = stream};
    });
}

}  // namespace levelkit
