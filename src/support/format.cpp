/*
 * Formats printf-style text into a std::string by measuring first and writing second, and escapes
 * control bytes so the text prints on a single line.
 */
#include "support/format.hpp"

#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace levelkit {

std::string formatText(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list measure;
    // vsnprintf consumes the list it is given, so the measuring call gets a copy and the writing
    // call still has the original.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    // A result of zero, or a negative one from an encoding error, leaves the text empty.
    if (length > 0) {
        // One extra byte holds the null that vsnprintf writes, and the resize below drops it.
        // Example: "%d" of 42 measures 2, writes into 3 bytes and keeps 2.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    return text;
}

std::string escapeControls(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20) {
            escaped += c;
            continue;
        }
        switch (c) {
            case '\b':
                escaped += "\\b";
                break;
            case '\f':
                escaped += "\\f";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\t':
                escaped += "\\t";
                break;
            default:
                escaped += formatText("\\u%04x", byte);
                break;
        }
    }
    return escaped;
}

}  // namespace levelkit
