#include <levelkit/base/byte_buffer.hpp>

#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "base/byte_buffer_access.hpp"
#include "base/errors.hpp"

namespace levelkit {
namespace {

// A buffer of 2 MiB or more is aligned to 2 MiB and offered huge pages where the system has them,
// so that filling a decoded stream of hundreds of MiB takes hundreds of page faults rather than
// tens of thousands; they cost most of the time of a plain decode.
constexpr std::size_t kHugePageSize = 2 * 1024 * 1024;

std::uint8_t* allocateBytes(std::size_t size) {
    if (size == 0) {
        return nullptr;
    }
    if (size < kHugePageSize) {
        return static_cast<std::uint8_t*>(::operator new(size));
    }
    void* bytes = ::operator new (size, std::align_val_t{kHugePageSize});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only a hint: where it is refused the buffer works the same with small pages.
    ::madvise(bytes, size, MADV_HUGEPAGE);
#endif
    return static_cast<std::uint8_t*>(bytes);
}

void freeBytes(std::uint8_t* bytes, std::size_t size) noexcept {
    if (bytes == nullptr) {
        return;
    }
    if (size < kHugePageSize) {
        ::operator delete(bytes);
    } else {
        ::operator delete (bytes, std::align_val_t{kHugePageSize});
    }
}

}  // namespace

ByteBuffer::~ByteBuffer() {
    freeBytes(data_, capacity_);
}

Result<ByteBuffer> ByteBuffer::copyOf(std::span<const std::uint8_t> bytes) {
    return guardMemory([&]() -> Result<ByteBuffer> {
        ByteBuffer copy = detail::ByteBufferAccess::uninitialised(bytes.size());
        if (!bytes.empty()) {
            std::memcpy(copy.data(), bytes.data(), bytes.size());
        }
        return copy;
    }, ErrorStep::Allocating);
}

namespace detail {

ByteBuffer ByteBufferAccess::uninitialised(std::size_t size) {
    ByteBuffer buffer;
    buffer.data_ = allocateBytes(size);
    buffer.size_ = size;
    buffer.capacity_ = size;
    return buffer;
}

void ByteBufferAccess::truncate(ByteBuffer& buffer, std::size_t size) noexcept {
    if (size < buffer.size_) {
        buffer.size_ = size;
    }
}

void ByteBufferAccess::grow(ByteBuffer& buffer, std::size_t size) {
    if (size <= buffer.capacity_) {
        buffer.size_ = size;
        return;
    }
    ByteBuffer grown = uninitialised(size);
    if (buffer.size_ != 0) {
        std::memcpy(grown.data_, buffer.data_, buffer.size_);
    }
    buffer = std::move(grown);
}

}  // namespace detail
}  // namespace levelkit
