// An owned run of bytes: what the library hands out for compressed and decoded streams.
//
// Threads: a plain value. Different buffers may be used on different threads at once, and one
// buffer may be read by several threads at once while none changes it.
#pragma once

#include <levelkit/base/cxx20.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include <levelkit/base/error.hpp>
#include <levelkit/base/export.hpp>

namespace levelkit {

namespace detail {
struct ByteBufferAccess;
}

// Move-only, so that a decoded stream of hundreds of MiB is never copied by accident; a copy is
// asked for with `copyOf`. Large buffers sit on huge pages where the system has them, and memory
// that the library reserved but never wrote costs nothing.
class LEVELKIT_EXPORT ByteBuffer {
public:
    ByteBuffer() noexcept = default;
    ~ByteBuffer();
    ByteBuffer(ByteBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    ByteBuffer& operator=(ByteBuffer&& other) noexcept {
        ByteBuffer moved(std::move(other));
        std::swap(data_, moved.data_);
        std::swap(size_, moved.size_);
        std::swap(capacity_, moved.capacity_);
        return *this;
    }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // A buffer holding a copy of `bytes`; OutOfMemory when it cannot be had.
    static Result<ByteBuffer> copyOf(std::span<const std::uint8_t> bytes);

    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::uint8_t* begin() noexcept { return data_; }
    std::uint8_t* end() noexcept { return data_ + size_; }
    const std::uint8_t* begin() const noexcept { return data_; }
    const std::uint8_t* end() const noexcept { return data_ + size_; }
    std::uint8_t& operator[](std::size_t i) noexcept { return data_[i]; }
    const std::uint8_t& operator[](std::size_t i) const noexcept { return data_[i]; }

    // A buffer is a contiguous range, so it passes wherever a span is taken (std::span's range
    // constructor): a mutable span from a non-const lvalue, a const span from anything.
    std::span<std::uint8_t> span() noexcept { return {data_, size_}; }
    std::span<const std::uint8_t> span() const noexcept { return {data_, size_}; }

private:
    friend struct detail::ByteBufferAccess;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace levelkit
