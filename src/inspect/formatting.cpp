#include "formatting.hpp"

#include "support/format.hpp"

namespace levelkit::inspect {

std::string escapeControls(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // DEL and every byte from 0x80 up are at least 0x20, so they, including the bytes of UTF-8
        // sequences, pass through unchanged.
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

}  // namespace levelkit::inspect
