// printf-style formatting into a std::string: the library's reports and both programs' output.
#pragma once

#include <string>

namespace levelkit {

// MinGW's C++ runtime formats as GNU does (%zu and the like), which its plain `printf` attribute
// would not accept.
#ifdef __MINGW32__
#define LEVELKIT_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define LEVELKIT_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#endif

LEVELKIT_PRINTF_FORMAT(1, 2) std::string formatText(const char* format, ...);

}  // namespace levelkit
