// Errors that several parts of the library give alike.
#pragma once

#include <cstdint>
#include <string_view>

#include <levelkit/base/error.hpp>

namespace levelkit {

// ShortFile of the level at `name` (empty for one in memory): it holds `length` bytes where its
// header and streams need `needed`.
Error shortLevelError(std::string_view name, std::uint64_t length, std::uint64_t needed);

// Misuse when `compressionLevel` is outside 0 to 9: what every encoder checks before it changes
// anything.
Status checkCompressionLevel(int compressionLevel);

}  // namespace levelkit
