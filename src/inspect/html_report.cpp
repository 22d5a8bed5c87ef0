#include "html_report.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <levelkit/content/event_map.hpp>
#include <levelkit/platform/safe_save.hpp>

#include "json_text.hpp"
#include "palette.hpp"

namespace levelkit::inspect {

// The page, html_report.html, compiled in by cmake/embed-file.cmake.
extern const std::string_view kHtmlPage;

namespace {

// Where the program puts the levels' facts, and their maps, in the page.
constexpr std::string_view kDataMarker = "/*LEVELKIT-DATA*/";
constexpr std::string_view kMapsMarker = "<!--LEVELKIT-MAPS-->";

// The largest map the page draws: a canvas that a browser allocates without complaint.
constexpr std::uint32_t kMaxDrawnSide = 16384;
constexpr std::uint64_t kMaxDrawnCells = std::uint64_t{1} << 24;

std::string base64(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (const int shift : {18, 12, 6, 0}) {
            text += kDigits[(group >> shift) & 0x3F];
        }
    }
    if (const std::size_t left = bytes.size() - i; left > 0) {
        const std::uint32_t group = (bytes[i] << 16) | (left == 2 ? bytes[i + 1] << 8 : 0);
        text += kDigits[(group >> 18) & 0x3F];
        text += kDigits[(group >> 12) & 0x3F];
        text += left == 2 ? kDigits[(group >> 6) & 0x3F] : '=';
        text += '=';
    }
    return text;
}

// JSON that may stand inside a <script> element: no "</script>" or "<!--" can appear once every
// "<", which JSON has only inside strings, is written as an escape.
std::string scriptJson(std::string_view json) {
    std::string text;
    text.reserve(json.size());
    for (const char c : json) {
        if (c == '<') {
            text += "\\u003c";
        } else {
            text += c;
        }
    }
    return text;
}

// The part of an event word that `read` returns, as the [shift, mask] the page applies, found by
// probing the library's own accessor so that the bit layout stays written in one place.
std::string wordField(std::uint32_t (*read)(EventWord)) {
    int shift = 0;
    while (shift < 32 && read(EventWord{1} << shift) == 0) {
        ++shift;
    }
    return std::move(JsonArray().add(jsonValue(shift)).add(jsonValue(read(~EventWord{0})))).close();
}

// The event catalogue the page names and colours cells with, carried once.
std::string catalogue() {
    JsonArray names;
    std::string kinds;
    std::string colours;
    for (std::size_t type = 0; type < kEventTypeCount; ++type) {
        const auto byte = static_cast<std::uint8_t>(type);
        names.add(jsonValue(std::string(eventTypeName(byte))));
        kinds += static_cast<char>('0' + static_cast<int>(eventIdKind(byte)));
        colours += colourName(eventColour(byte)).substr(1);
    }
    std::string fields = std::move(JsonObject()
                                       .add("type", wordField(eventType))
                                       .add("trigger", wordField(triggerId))
                                       .add("text", wordField(textId))
                                       .add("secondText", wordField(secondTextId))
                                       .add("warp", wordField(warpId)))
                             .close();
    const std::string catalogue = std::move(JsonObject()
                                                .add("names", std::move(names).close())
                                                .add("kinds", jsonValue(kinds))
                                                .add("colours", jsonValue(colours))
                                                .add("fields", fields))
                                      .close();
    return "const CATALOGUE = " + scriptJson(catalogue) + ";\nconst LEVELS = [\n";
}

// A set of small numbers as hex digits, four members a digit: digit i holds members 4i to 4i + 3,
// the lowest in its lowest bit. The page's filters read a level's event types and identifiers so.
template <std::size_t N, class Member>
std::string setDigits(const std::array<Member, N>& members) {
    static_assert(N % 4 == 0);
    std::string digits;
    digits.reserve(N / 4);
    for (std::size_t i = 0; i < N; i += 4) {
        int digit = 0;
        for (std::size_t bit = 0; bit < 4; ++bit) {
            digit |= members[i + bit] != Member{} ? 1 << bit : 0;
        }
        digits += "0123456789abcdef"[digit];
    }
    return digits;
}

}  // namespace

HtmlEntry htmlLevelEntry(const LevelReport& report) {
    const std::optional<EventMapReport>& map = report.eventMap;
    const bool drawable = map && report.eventStream && map->width <= kMaxDrawnSide &&
                          map->height <= kMaxDrawnSide &&
                          std::uint64_t{map->width} * map->height <= kMaxDrawnCells;
    JsonObject level;
    level.add("name", jsonValue(report.path));
    level.add("problems", jsonArrayOf(report.problems));
    level.add("version", jsonValue(report.version));
    level.add("layout", report.version ? jsonValue(std::string(layoutName(*report.version)))
                                       : std::string("null"));
    level.add("width", map ? jsonValue(map->width) : std::string("null"));
    level.add("height", map ? jsonValue(map->height) : std::string("null"));
    level.add("events", map ? jsonValue(map->usedCells) : std::string("null"));
    level.add("size", jsonValue(report.fileSize));
    level.add("map", jsonValue(drawable));
    if (map) {
        level.add("types", jsonValue(setDigits(map->usage.typeCount)));
        level.add("triggers", jsonValue(setDigits(map->usage.triggerUsed)));
        level.add("texts", jsonValue(setDigits(map->usage.textUsed)));
        level.add("warps", jsonValue(setDigits(map->usage.warpUsed)));
    }
    return {scriptJson(std::move(level).close()),
            drawable ? base64(*report.eventStream) : std::string()};
}

std::size_t htmlReportHeadSize() {
    return kHtmlPage.find(kDataMarker);
}

bool isHtmlReport(std::span<const std::uint8_t> head) {
    const std::string_view page = kHtmlPage.substr(0, htmlReportHeadSize());
    return head.size() >= page.size() &&
           std::equal(page.begin(), page.end(), head.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

Status writeHtmlReport(const std::string& path, std::span<const HtmlEntry> entries) {
    const auto split = [](std::string_view& page, std::string_view marker) {
        const std::size_t at = page.find(marker);
        const std::string_view before = page.substr(0, at);
        page.remove_prefix(at + marker.size());
        return before;
    };
    std::string_view rest = kHtmlPage;
    const std::string_view head = split(rest, kDataMarker);
    const std::string_view middle = split(rest, kMapsMarker);
    const std::string_view tail = rest;
    const std::string data = catalogue();
    constexpr std::string_view kSeparator = ",\n";
    constexpr std::string_view kEnd = "\n];";

    const auto bytes = [](std::string_view text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    std::vector<std::span<const std::uint8_t>> pieces{bytes(head), bytes(data)};
    pieces.reserve(5 * entries.size() + 5);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            pieces.push_back(bytes(kSeparator));
        }
        pieces.push_back(bytes(entries[i].facts));
    }
    pieces.push_back(bytes(kEnd));
    pieces.push_back(bytes(middle));
    // Each map in a script of its own after the page's code: the browser draws the first screen
    // as soon as its maps have arrived, while it still reads the rest.
    std::vector<std::string> openings;
    openings.reserve(entries.size());
    constexpr std::string_view kClosing = "\")</script>\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].map.empty()) {
            openings.push_back("<script>addMap(" + std::to_string(i) + ",\"");
            pieces.push_back(bytes(openings.back()));
            pieces.push_back(bytes(entries[i].map));
            pieces.push_back(bytes(kClosing));
        }
    }
    pieces.push_back(bytes(tail));
    return replaceFile(path, pieces);
}

}  // namespace levelkit::inspect
