// Making Error values inside the library: message lines formatted as the levelkit command prints
// them, and the one boundary where an allocation failure becomes an OutOfMemory error.
#pragma once

#include <new>
#include <string>
#include <utility>

#include <levelkit/base/error.hpp>

#include "support/format.hpp"

namespace levelkit {

inline Error makeError(ErrorKind kind, std::string line, int stream = -1, int systemError = 0) {
    Error error{kind, stream, systemError, {}};
    error.lines.push_back(std::move(line));
    return error;
}

// Adds a caller's line after the lines already there.
inline Error withLine(Error error, std::string line) {
    error.lines.push_back(std::move(line));
    return error;
}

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
            return Error{ErrorKind::OutOfMemory, -1, 0, {}};
        }
    }
}

template <class Body>
auto guardMemory(Body&& body) -> decltype(body()) {
    return guardMemory(std::forward<Body>(body),
                       [] { return makeError(ErrorKind::OutOfMemory, "Out of memory!"); });
}

}  // namespace levelkit
