// A swap list: decimal tile numbers in pairs, "replace the first by the second", separated by tabs,
// line feeds, carriage returns and spaces. Any other byte rejects the whole file.
//
// Threads: everything here may be called from several threads at once.
#pragma once

#include <levelkit/base/cxx20.hpp>

#include <cstdint>
#include <span>
#include <vector>

#include <levelkit/base/error.hpp>
#include <levelkit/base/export.hpp>

namespace levelkit {

// One pair, packed as (toTile << 16) | fromTile, 12 bits each.
using SwapEntry = std::uint32_t;

inline constexpr std::uint32_t kSwapTileMask = 0xFFF;

constexpr SwapEntry makeSwapEntry(std::uint32_t from, std::uint32_t to) {
    return ((to & kSwapTileMask) << 16) | (from & kSwapTileMask);
}
constexpr std::uint32_t fromTile(SwapEntry entry) {
    return entry & kSwapTileMask;
}
constexpr std::uint32_t toTile(SwapEntry entry) {
    return (entry >> 16) & kSwapTileMask;
}

struct SwapList {
    std::vector<SwapEntry> entries;  // in file order, duplicates kept
};

// True for the bytes a swap list may hold: digits and the four separators.
LEVELKIT_EXPORT bool isSwapListByte(std::uint8_t byte);

// Parses swap-list bytes. Fails with BadSwapList, `offset` the first byte that is not a digit or a
// separator. Fewer than two numbers give an empty list; an odd last number is ignored; a digit run
// beyond 32 bits counts as 4294967295.
LEVELKIT_EXPORT Result<SwapList> parseSwapList(std::span<const std::uint8_t> text);

}  // namespace levelkit
