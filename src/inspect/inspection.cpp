#include "inspection.hpp"

#include <new>
#include <system_error>
#include <utility>

#include <levelkit/content/event_map.hpp>
#include <levelkit/content/level_info.hpp>
#include <levelkit/level/check.hpp>

#include "picture.hpp"

namespace levelkit::inspect {
namespace {

std::string cannotRead(const Error& error) {
    if (error.kind == ErrorKind::OutOfMemory) {
        return "there is not enough memory to inspect the level";
    }
    return "the file cannot be read: " +
           std::error_code(error.systemError, std::generic_category()).message();
}

// The facts of the check as the report shows them.
void describe(LevelCheck& check, InspectExtras extras, LevelReport& report) {
    for (const Problem& problem : check.problems) {
        report.problems.push_back(problemMessage(check, problem));
    }
    report.fileSize = check.fileSize;
    if (!check.archive) {
        return;
    }
    const LevelArchive& archive = *check.archive;
    report.version = archive.version;
    report.declaredSize = StoredAndComputed{archive.declaredSize, check.computedDeclaredSize};
    report.checksum = StoredAndComputed{archive.checksum, check.computedChecksum};
    std::array<StreamReport, kStreamCount>& streams = report.streams.emplace();
    for (std::size_t n = 0; n < kStreamCount; ++n) {
        streams[n].compressedSize = archive.streams[n].compressedSize;
        streams[n].recordedSize = archive.streams[n].uncompressedSize;
        streams[n].decodeTried = check.streams[n].decodeTried;
        streams[n].decodedSize = check.streams[n].decodedSize;
    }
    report.animations = check.animations;
    if (check.dictionaryEntries) {
        report.dictionaryEntries = static_cast<std::uint32_t>(*check.dictionaryEntries);
    }
    if (!check.eventMap || !check.eventMap->usage) {
        return;
    }
    const EventMapCheck& map = *check.eventMap;
    report.eventMap = EventMapReport{map.width, map.height, map.usedCells, *map.usage};
    if (extras.picture && check.streams[1].decoded) {
        if (const Result<EventMapView> view =
                makeEventMapView(*check.streams[1].decoded, map.width, map.height)) {
            report.picture = drawEventMap(*view);
        }
    }
    if (extras.eventStream && archive.streamData[1]) {
        const ByteBuffer& stream = *archive.streamData[1];
        report.eventStream.emplace(stream.begin(), stream.end());
    }
}

}  // namespace

LevelReport inspectLevel(const std::string& path, InspectExtras extras) {
    LevelReport report;
    report.path = path;
    CheckOptions options;
    options.keepDecoded = extras.picture ? streamBit(1) : 0;
    options.keepCompressed = extras.eventStream ? streamBit(1) : 0;
    try {
        Result<LevelCheck> check = checkLevelFile(path, options);
        if (check) {
            describe(*check, extras, report);
        } else {
            report.problems.push_back(cannotRead(check.error()));
        }
    } catch (const std::bad_alloc&) {
        report.problems.push_back("there is not enough memory to inspect the level");
    }
    return report;
}

}  // namespace levelkit::inspect
