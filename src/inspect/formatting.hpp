// printf-style formatting into a std::string, for the report's lines.
#pragma once

#include <string>
#include <string_view>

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

// `text` with its control characters escaped as JSON escapes them (\n, \t, \u001b, ...), so that
// a name cannot start a line of its own or move the terminal's cursor. Other bytes stay as they
// are.
std::string escapeControls(std::string_view text);

}  // namespace levelkit::inspect
