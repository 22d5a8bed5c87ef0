// printf-style formatting into a std::string: the library's reports and both programs' output.
// Names and texts from outside made safe for a line of output.
#pragma once

#include <string>
#include <string_view>

namespace levelkit {

// MinGW's C++ runtime formats as GNU does (%zu and the like), which its plain `printf` attribute
// would not accept.
#ifdef __MINGW32__
#define LEVELKIT_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define LEVELKIT_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#endif

LEVELKIT_PRINTF_FORMAT(1, 2) std::string formatText(const char* format, ...);

// `text` with its control characters escaped as JSON escapes them (\n, \t, \u001b, ...), so that
// a name cannot start a line of its own or move the terminal's cursor. Other bytes stay as they
// are.
std::string escapeControls(std::string_view text);

}  // namespace levelkit
