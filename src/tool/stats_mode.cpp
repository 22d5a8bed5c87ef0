/*
 * Runs the statistics mode. It reads the level file, loads only its info and events, views the
 * event map and counts its events, then formats a report and writes it beside the level. Each
 * failing step prints its own lines and stops. A failure before the report also adds a general
 * "Failed to load" line, but a failure to format or write the report does not.
 */
#include "tool/stats_mode.hpp"

#include <cstdio>
#include <optional>

#include <levelkit/content/event_stats.hpp>
#include <levelkit/level/level_file.hpp>
#include <levelkit/level/loaded_level.hpp>

#include "support/text_file.hpp"
#include "tool/messages.hpp"

namespace levelkit {
namespace {

// Counts the events of the level at `levelPath`, or prints why it cannot; the level is released
// before the report is made.
std::optional<EventUsage> usageOf(const std::string& levelPath) {
    Result<LevelArchive> archive = readLevelFile(levelPath);
    if (!archive) {
        printLines(failureLines(archive.error()));
        return std::nullopt;
    }
    // Printed as soon as the file is read, before any failure to decode its streams.
    printLoaded(levelPath);
    // Only the info and the events are decoded; the tile dictionary is never needed for counting.
    Result<LoadedLevel> level = loadLevel(std::move(*archive), LoadInfo | LoadEvents);
    if (!level) {
        printLines(loadFailureLines(level.error()));
        return std::nullopt;
    }
    Result<EventMapView> map = eventMapOf(*level);
    if (!map) {
        const Error& error = map.error();
        // A short map gets its own wording, naming the event layer's width and height from the
        // info, which failureLines would not show.
        if (error.kind != ErrorKind::EventMapTooShort) {
            printLines(failureLines(error));
            return std::nullopt;
        }
        std::printf("The event map holds %llu bytes, fewer than the %llu its %u x %u cells need!\n",
                    static_cast<unsigned long long>(error.actual.value_or(0)),
                    static_cast<unsigned long long>(error.expected.value_or(0)),
                    level->info->layerWidth[kEventLayer], level->info->layerHeight[kEventLayer]);
        return std::nullopt;
    }
    Result<EventUsage> usage = countEvents(*map);
    if (!usage) {
        printLines(failureLines(usage.error()));
        return std::nullopt;
    }
    return std::move(*usage);
}

}  // namespace

std::string statsFileName(const std::string& levelPath) {
    // The whole path gets ".stats.txt" appended, so castle.lvl gives castle.lvl.stats.txt in the
    // same folder.
    return levelPath + ".stats.txt";
}

void runStatistics(const std::string& levelPath) {
    const std::optional<EventUsage> usage = usageOf(levelPath);
    if (!usage) {
        std::printf("Failed to load '%s'! Quitting...\n", levelPath.c_str());
        return;
    }
    const std::string reportName = statsFileName(levelPath);
    Result<std::string> report = formatStatsReport(levelPath, *usage);
    // A formatting failure is carried into the same Status, so nothing is written and both
    // failures print through one path.
    Status written = report ? replaceTextFile(reportName, *report) : Status(report.error());
    if (!written) {
        printLines(failureLines(written.error()));
        return;
    }
    // No line end follows the name.
    std::printf("Statsfile created at:\n%s", reportName.c_str());
}

}  // namespace levelkit
