// Event-map bytes through the statistics count and the report. The input is the map's width and
// height as two little-endian 32-bit words, then the decoded map; the level that would hold them is
// made in memory. A map too short for its width and height must be refused, never read past, both
// when the level makes the view and when a caller hands countEvents a view of its own; a counted
// map must count each non-empty cell once.
#include <cstdint>
#include <span>
#include <string>

#include <levelkit/levelkit.hpp>

#include "archive/bytes.hpp"
#include "fuzz_support.hpp"

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzzsupport::kMaxInputSize || size < 8) {
        return 0;
    }
    const std::span<const std::uint8_t> input(data, size);
    levelkit::ByteReader reader{input};
    const std::uint32_t width = levelkit::loadLE<std::uint32_t>(reader, 0);
    const std::uint32_t height = levelkit::loadLE<std::uint32_t>(reader, 4);
    const std::span<const std::uint8_t> map = input.subspan(8);
    levelkit::LoadedLevel level;
    level.info.emplace();
    level.info->layerWidth[levelkit::kEventLayer] = width;
    level.info->layerHeight[levelkit::kEventLayer] = height;
    levelkit::Result<levelkit::ByteBuffer> events = levelkit::ByteBuffer::copyOf(map);
    check(events.ok(), "a small map can be copied");
    level.events = std::move(*events);

    const std::uint64_t needed = levelkit::eventMapSize(width, height);
    const bool fits = needed <= map.size();
    const levelkit::Result<levelkit::EventMapView> view = levelkit::eventMapOf(level);
    check(view.ok() == fits, "a map is refused exactly when too short");
    const levelkit::Result<levelkit::EventUsage> handMade =
        levelkit::countEvents(levelkit::EventMapView{map, width, height});
    check(handMade.ok() == fits, "a view too short for its cells is refused");
    if (!fits) {
        check(view.error().kind == levelkit::ErrorKind::EventMapTooShort &&
                  handMade.error().kind == levelkit::ErrorKind::Misuse,
              "a short map is too short, a short view is misuse");
        return 0;
    }
    const levelkit::Result<levelkit::EventUsage> usage = levelkit::countEvents(*view);
    check(usage.ok(), "a view of the level's map can be counted");
    std::uint64_t counted = 0;
    for (const std::uint32_t count : usage->typeCount) {
        counted += count;
    }
    std::uint64_t occupied = 0;
    for (std::uint64_t cell = 0; cell < needed / 4; ++cell) {
        occupied += map[cell * 4] != 0 ? 1 : 0;
    }
    check(usage->typeCount[0] == 0 && counted == occupied, "each non-empty cell counts once");
    const levelkit::Result<std::string> report = levelkit::formatStatsReport("level", *usage);
    check(report.ok() && report->rfind("Stats for level:\nlevel\n\nIDs used:\n", 0) == 0,
          "the report starts with its header");
    return 0;
}
