// Text made safe for the report's lines.
#pragma once

#include <string>
#include <string_view>

namespace levelkit::inspect {

// `text` with its control characters escaped as JSON escapes them (\n, \t, \u001b, ...), so that
// a name cannot start a line of its own or move the terminal's cursor. Other bytes stay as they
// are.
std::string escapeControls(std::string_view text);

}  // namespace levelkit::inspect
