// Event statistics: which event types a level's event map uses, how often, and which trigger, text
// and warp identifiers its events carry; and the text report that the levelkit command writes of
// them.
//
// Threads: everything here may be called from several threads at once, on one map too.
#pragma once

#include <levelkit/base/cxx20.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <levelkit/base/error.hpp>
#include <levelkit/base/export.hpp>
#include <levelkit/content/event_map.hpp>

namespace levelkit {

struct EventUsage {
    std::array<std::uint32_t, kEventTypeCount> typeCount{};  // entry 0, the empty cell, stays 0
    std::array<bool, kTriggerIdCount> triggerUsed{};
    std::array<bool, kTextIdCount> textUsed{};
    std::array<bool, kWarpIdCount> warpUsed{};
};

// One pass over the map's width x height cells; empty cells are skipped. Misuse when the view's
// bytes do not hold every cell (a view not made by makeEventMapView).
LEVELKIT_EXPORT Result<EventUsage> countEvents(const EventMapView& map);

// The report text, with "\n" line ends; `levelName` is the name its first lines give the level.
LEVELKIT_EXPORT Result<std::string> formatStatsReport(std::string_view levelName,
                                                      const EventUsage& usage);

}  // namespace levelkit
