// A fixed-size array that keeps its elements on the heap: it reads like std::array, copies deeply,
// and moves by handing over one pointer. Records with blocks of kilobytes hold them this way, so
// that a record is cheap to move and small enough for a thread with little stack.
//
// Threads: a plain value. Different arrays may be used on different threads at once, and one array
// may be read by several threads at once while none changes it.
#pragma once

#include <levelkit/base/cxx20.hpp>

#include <array>
#include <cstddef>
#include <memory>
#include <span>

namespace levelkit {

template <class T, std::size_t N>
class HeapArray {
public:
    // N value-initialised elements (zeros for numbers). Like copying, this allocates, and throws
    // std::bad_alloc when the memory cannot be had.
    HeapArray() : items_(std::make_unique<std::array<T, N>>()) {}
    HeapArray(const HeapArray& other)
        : items_(other.items_ ? std::make_unique<std::array<T, N>>(*other.items_) : nullptr) {}
    HeapArray& operator=(const HeapArray& other) {
        if (this != &other) {
            HeapArray copy(other);
            items_ = std::move(copy.items_);
        }
        return *this;
    }
    // A moved-from array holds nothing (size 0, a null data()) until another is assigned to it.
    HeapArray(HeapArray&&) noexcept = default;
    HeapArray& operator=(HeapArray&&) noexcept = default;
    ~HeapArray() = default;

    T* data() noexcept { return items_ ? items_->data() : nullptr; }
    const T* data() const noexcept { return items_ ? items_->data() : nullptr; }
    std::size_t size() const noexcept { return items_ ? N : 0; }
    bool empty() const noexcept { return size() == 0; }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + size(); }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size(); }
    T& operator[](std::size_t i) noexcept { return (*items_)[i]; }
    const T& operator[](std::size_t i) const noexcept { return (*items_)[i]; }

    // A contiguous range, so it passes wherever a span is taken.
    std::span<T> span() noexcept { return {data(), size()}; }
    std::span<const T> span() const noexcept { return {data(), size()}; }

private:
    std::unique_ptr<std::array<T, N>> items_;
};

}  // namespace levelkit
