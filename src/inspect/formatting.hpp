// printf-style formatting into a std::string, for the report's lines.
#pragma once

#include <string>

namespace levelkit::inspect {

// MinGW's C++ runtime formats as GNU does (%zu and the like), which its plain `printf` attribute
// would not accept.
#ifdef __MINGW32__
[[gnu::format(gnu_printf, 1, 2)]]
#else
[[gnu::format(printf, 1, 2)]]
#endif
std::string
format(const char* pattern, ...);

}  // namespace levelkit::inspect
