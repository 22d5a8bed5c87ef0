// The errors of reading a level that both the in-memory parser and the file reader give.
#pragma once

#include <cstdint>
#include <string_view>

#include <levelkit/base/error.hpp>

namespace levelkit {

// ShortFile: "Failed to load file: NAME (it holds N bytes, its header and streams need M)".
Error shortLevelError(std::string_view name, std::uint64_t length, std::uint64_t needed);

}  // namespace levelkit
