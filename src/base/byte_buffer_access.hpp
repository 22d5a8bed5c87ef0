// The library's own ways of making and sizing a ByteBuffer, which users do not need: an
// uninitialised allocation, cutting the size without a copy, growing with one.
#pragma once

#include <cstddef>

#include <levelkit/base/byte_buffer.hpp>

namespace levelkit::detail {

struct ByteBufferAccess {
    // A buffer of `size` bytes left uninitialised, so that only the pages written cost memory.
    // Throws std::bad_alloc; the public functions turn it into an OutOfMemory error.
    static ByteBuffer uninitialised(std::size_t size);
    // Drops the bytes past `size` (no larger than the current size) without moving the others; the
    // pages past it that were never written cost nothing.
    static void truncate(ByteBuffer& buffer, std::size_t size) noexcept;
    // Enlarges the buffer to `size` bytes, keeping its bytes; the new ones are uninitialised.
    static void grow(ByteBuffer& buffer, std::size_t size);
};

}  // namespace levelkit::detail
