// printf-style formatting into a std::string, for the report's lines.
#pragma once

#include <string>

namespace levelkit::inspect {

[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...);

}  // namespace levelkit::inspect
