// The inspection of one level file: what it holds, what is wrong with it, and its picture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <levelkit/archive/level_archive.hpp>
#include <levelkit/base/error.hpp>
#include <levelkit/content/event_stats.hpp>
#include <levelkit/content/level_info.hpp>

namespace levelkit::inspect {

// A header field as the file stores it beside the value the level's own bytes give it; `computed`
// is unknown when the bytes it is computed from are missing.
struct StoredAndComputed {
    std::uint32_t stored = 0;
    std::optional<std::uint32_t> computed;
};

struct StreamReport {
    std::uint32_t compressedSize = 0;
    std::uint32_t recordedSize = 0;
    bool decodeTried = false;                  // false when the file did not give the stream
    std::optional<std::uint64_t> decodedSize;  // unknown when the stream does not decode
};

struct EventMapReport {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t usedCells = 0;
    EventUsage usage;
};

// Every field that cannot be known for a damaged level stays empty.
struct LevelReport {
    std::string path;
    std::vector<std::string> problems;  // empty for a sound level
    std::optional<std::uint64_t> fileSize;
    std::optional<std::uint16_t> version;
    std::optional<StoredAndComputed> declaredSize;
    std::optional<StoredAndComputed> checksum;
    std::optional<std::array<StreamReport, kStreamCount>> streams;
    std::optional<EventMapReport> eventMap;
    std::optional<std::uint32_t> dictionaryEntries;
    std::optional<std::uint32_t> animations;
    // The picture of the event map as a PNG file, when one was asked for and the map is usable.
    std::optional<std::vector<std::uint8_t>> picture;
    // Stream 1 as the file stores it (zlib data), when asked for and the event map is usable: the
    // HTML report carries it for the browser to decode.
    std::optional<std::vector<std::uint8_t>> eventStream;
};

// What an inspection makes besides the report's facts.
struct InspectExtras {
    bool picture = false;
    bool eventStream = false;
};

// The problem of a level that memory could not be found for.
inline constexpr std::string_view kNoMemoryProblem =
    "there is not enough memory to inspect the level";

// The problem of a level whose file cannot be read, worded the same in every output.
std::string cannotReadProblem(const Error& error);

// Checks the level at `path` ("-": standard input) with the library's level check and describes
// it: each decoded stream is released before the next is decoded, except the event map when a
// picture is asked for. Whatever goes wrong is one of the report's problems; throws
// std::bad_alloc only when not even that problem can be recorded.
LevelReport inspectLevel(const std::string& path, InspectExtras extras);

}  // namespace levelkit::inspect
