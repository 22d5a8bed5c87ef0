// Saving a text file, such as the levelkit command's statistics report.
#pragma once

#include <string>
#include <string_view>

#include <levelkit/base/error.hpp>

namespace levelkit {

// `replaceFile` for a text file, which is what a file opened with mode "w" gets: every "\n" of
// `text` becomes the platform's line end ("\r\n" on Windows).
Status replaceTextFile(const std::string& path, std::string_view text);

}  // namespace levelkit
