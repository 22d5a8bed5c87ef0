#include "tool/stats_mode.hpp"

#include <cstdio>

#include <levelkit/content/event_stats.hpp>
#include <levelkit/level/level_file.hpp>
#include <levelkit/level/loaded_level.hpp>

#include "support/text_file.hpp"
#include "tool/messages.hpp"

namespace levelkit {
namespace {

// Counts the events of the level at `levelPath`; the level is released before the report is made.
Result<EventUsage> usageOf(const std::string& levelPath) {
    Result<LevelArchive> archive = readLevelFile(levelPath);
    if (!archive) {
        return std::move(archive).error();
    }
    printLoaded(levelPath);
    Result<LoadedLevel> level = loadLevel(std::move(*archive), LoadInfo | LoadEvents);
    if (!level) {
        return std::move(level).error();
    }
    Result<EventMapView> map = eventMapOf(*level);
    if (!map) {
        return std::move(map).error();
    }
    return countEvents(*map);
}

}  // namespace

std::string statsFileName(const std::string& levelPath) {
    return levelPath + ".stats.txt";
}

void runStatistics(const std::string& levelPath) {
    const Result<EventUsage> usage = usageOf(levelPath);
    if (!usage) {
        printError(usage.error());
        std::printf("Failed to load '%s'! Quitting...\n", levelPath.c_str());
        return;
    }
    const std::string reportName = statsFileName(levelPath);
    Result<std::string> report = formatStatsReport(levelPath, *usage);
    Status written = report ? replaceTextFile(reportName, *report) : Status(report.error());
    if (!written) {
        printError(written.error());
        return;
    }
    std::printf("Statsfile created at:\n%s", reportName.c_str());
}

}  // namespace levelkit
