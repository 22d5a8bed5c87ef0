/*
 * Reads a swap list, a text of decimal numbers separated by tabs, newlines, carriage returns or
 * spaces, as pairs of (from, to) entries. A first pass rejects any other byte and counts the digit
 * runs. A second pass converts them two at a time.
 */
#include <levelkit/content/swap_list.hpp>

#include <algorithm>
#include <limits>

#include "base/errors.hpp"

namespace levelkit {
namespace {

constexpr bool isDigit(std::uint8_t byte) {
    return byte >= '0' && byte <= '9';
}
constexpr bool isSeparator(std::uint8_t byte) {
    return byte == '\t' || byte == '\n' || byte == '\r' || byte == ' ';
}
// Converts the next digit run at or after `pos`, leaving `pos` after it. Saturates at 32 bits.
std::uint32_t nextNumber(std::span<const std::uint8_t> text, std::size_t& pos) {
    while (pos < text.size() && !isDigit(text[pos])) {
        ++pos;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t value = 0;
    for (; pos < text.size() && isDigit(text[pos]); ++pos) {
        // The clamp on every digit keeps value at or below 2^32 - 1, so value * 10 + 9 never
        // overflows 64 bits. For example, "99999999999" gives 4294967295.
        value = std::min(kMax, value * 10 + (text[pos] - '0'));
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

bool isSwapListByte(std::uint8_t byte) {
    return isDigit(byte) || isSeparator(byte);
}

Result<SwapList> parseSwapList(std::span<const std::uint8_t> text) {
    // Validate the whole text before converting anything, so a bad byte after valid pairs still
    // rejects the file.
    std::size_t numbers = 0;
    // This starts true so that a digit at offset 0 begins a number.
    bool afterSeparator = true;
    for (std::size_t offset = 0; offset < text.size(); ++offset) {
        const std::uint8_t byte = text[offset];
        if (isDigit(byte)) {
            // Only the first digit of a run counts, so "12 34\n5" counts 3 numbers.
            numbers += afterSeparator ? 1 : 0;
            afterSeparator = false;
        } else if (isSeparator(byte)) {
            afterSeparator = true;
        } else {
            return Error{.kind = ErrorKind::BadSwapList,
                         .step = ErrorStep::ParsingSwapList,
                         .offset = offset};
        }
    }
    return guardMemory(
        [&]() -> Result<SwapList> {
            SwapList list;
            list.entries.reserve(numbers / 2);
            std::size_t pos = 0;
            // An odd count drops the last number: 3 numbers give one entry.
            for (std::size_t i = 0; i < numbers / 2; ++i) {
                const std::uint32_t from = nextNumber(text, pos);
                const std::uint32_t to = nextNumber(text, pos);
                list.entries.push_back(makeSwapEntry(from, to));
            }
            return list;
        },
        ErrorStep::ParsingSwapList);
}

}  // namespace levelkit
