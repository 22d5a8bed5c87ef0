/*
 * Saves text through replaceFile as one piece. On Windows each "\n" is first preceded by "\r", so
 * "a\nb" is written as "a\r\nb".
 */
#include "support/text_file.hpp"

#include <cstdint>
#include <span>

#include <levelkit/platform/safe_save.hpp>

namespace levelkit {

Status replaceTextFile(const std::string& path, std::string_view text) {
#ifdef _WIN32
    std::string converted;
    converted.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') {
            converted += '\r';
        }
        converted += c;
    }
    // `text` now views `converted`, which lives until the return, so the span built below stays
    // valid.
    text = converted;
#endif
    const std::span<const std::uint8_t> pieces[] = {
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}};
    return replaceFile(path, pieces);
}

}  // namespace levelkit
