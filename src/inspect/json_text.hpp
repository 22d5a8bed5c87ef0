// JSON written as text, one value at a time. The JSON library escapes strings and formats numbers,
// but its tree frees a nested object or array through a stack it allocates inside a destructor: a
// level whose memory runs out while such a tree is freed would end the whole run. So nothing here
// builds a tree; only single values pass through the library, and objects and arrays are text.
#pragma once

#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace levelkit::inspect {

// A number, string, bool or null as compact JSON. Bytes that are not valid UTF-8 become U+FFFD, so
// that the text is always valid JSON. Integers and booleans are written here, digit for digit as
// the library writes them: a pack's report holds hundreds of them per level, and the library would
// build a value and an output adapter for each.
template <class T>
std::string jsonValue(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        std::array<char, std::numeric_limits<T>::digits10 + 3> digits;
        return std::string(digits.data(),
                           std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr);
    } else {
        using Json = nlohmann::ordered_json;
        return Json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

template <class T>
std::string jsonValue(const std::optional<T>& value) {
    return value ? jsonValue(*value) : std::string("null");
}

// `{"key":value,...}`, each value already JSON text; keys are names that need no escaping.
class JsonObject {
public:
    JsonObject& add(std::string_view key, std::string_view json) {
        text_ += text_.empty() ? "{\"" : ",\"";
        text_ += key;
        text_ += "\":";
        text_ += json;
        return *this;
    }
    std::string close() && { return text_.empty() ? "{}" : std::move(text_) + '}'; }

private:
    std::string text_;
};

// `[value,...]`, each value already JSON text.
class JsonArray {
public:
    JsonArray& add(std::string_view json) {
        text_ += text_.empty() ? '[' : ',';
        text_ += json;
        return *this;
    }
    std::string close() && { return text_.empty() ? "[]" : std::move(text_) + ']'; }

private:
    std::string text_;
};

// An array of single values.
template <class Range>
std::string jsonArrayOf(const Range& values) {
    JsonArray array;
    for (const auto& value : values) {
        array.add(jsonValue(value));
    }
    return std::move(array).close();
}

}  // namespace levelkit::inspect
