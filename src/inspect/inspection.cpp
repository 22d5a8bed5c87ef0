#include "inspection.hpp"

#include <new>
#include <utility>

#include <levelkit/content/event_map.hpp>
#include <levelkit/content/level_info.hpp>
#include <levelkit/level/loaded_level.hpp>

#include "formatting.hpp"
#include "level_reader.hpp"
#include "picture.hpp"

namespace levelkit::inspect {
namespace {

// Decodes stream `n`, records its size and reports a failure or a size other than recorded.
std::optional<ByteBuffer> decodeStream(const LevelArchive& archive, int n, LevelReport& report) {
    StreamReport& stream = (*report.streams)[static_cast<std::size_t>(n)];
    stream.decodeTried = true;
    Result<ByteBuffer> decoded = decompressStream(archive, n);
    if (!decoded) {
        switch (decoded.error().kind) {
            case ErrorKind::StreamOverrun:
                report.problems.push_back(
                    format("stream %d decodes to more than its recorded %u bytes", n,
                           stream.recordedSize));
                break;
            case ErrorKind::OutOfMemory:
                report.problems.push_back(format("stream %d needs more memory than there is", n));
                break;
            default:
                report.problems.push_back(format("stream %d does not decode", n));
                break;
        }
        return std::nullopt;
    }
    stream.decodedSize = decoded->size();
    if (decoded->size() != stream.recordedSize) {
        report.problems.push_back(format("stream %d decodes to %zu bytes, not the recorded %u", n,
                                         decoded->size(), stream.recordedSize));
    }
    return std::move(*decoded);
}

struct MapSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Stream 0: the animation count and the size of the event map.
std::optional<MapSize> inspectInfo(const LevelArchive& archive, LevelReport& report) {
    const std::optional<ByteBuffer> decoded = decodeStream(archive, 0, report);
    if (!decoded) {
        return std::nullopt;
    }
    const Layout& layout = layoutFor(archive.version);
    const Result<LevelInfo> info = parseLevelInfo(*decoded, layout);
    if (!info) {
        report.problems.push_back(
            format("stream 0 holds %zu bytes, fewer than the %zu of its %s layout", decoded->size(),
                   layout.infoSize, layoutName(archive.version).data()));
        return std::nullopt;
    }
    report.animations = info->animCount;
    return MapSize{info->layerWidth[kEventLayer], info->layerHeight[kEventLayer]};
}

// Stream 1: the event map's cells, counted as the statistics report counts them, and its picture.
void inspectEvents(const LevelArchive& archive, const std::optional<MapSize>& size,
                   InspectExtras extras, LevelReport& report) {
    const std::optional<ByteBuffer> decoded = decodeStream(archive, 1, report);
    if (!decoded || !size) {
        return;
    }
    const Result<EventMapView> map = makeEventMapView(*decoded, size->width, size->height);
    if (!map) {
        report.problems.push_back(
            format("the event map holds %zu bytes, fewer than the %llu its %u x %u cells need",
                   decoded->size(),
                   static_cast<unsigned long long>(eventMapSize(size->width, size->height)),
                   size->width, size->height));
        return;
    }
    Result<EventUsage> usage = countEvents(*map);
    if (!usage) {
        report.problems.push_back(usage.error().message());
        return;
    }
    EventMapReport& events = report.eventMap.emplace();
    events.width = size->width;
    events.height = size->height;
    events.usage = *usage;
    for (const std::uint32_t count : usage->typeCount) {
        events.usedCells += count;
    }
    if (extras.picture && map->width != 0 && map->height != 0) {
        Picture picture = drawEventMap(*map);
        if (auto* png = std::get_if<std::vector<std::uint8_t>>(&picture)) {
            report.picture = std::move(*png);
        } else {
            report.problems.push_back(std::move(std::get<std::string>(picture)));
        }
    }
    if (extras.eventStream && archive.streamData[1]) {
        const ByteBuffer& stream = *archive.streamData[1];
        report.eventStream.emplace(stream.begin(), stream.end());
    }
}

void inspectStreams(InspectExtras extras, LevelReport& report) {
    std::optional<LevelArchive> archive = readArchive(report);
    if (!archive) {
        return;
    }
    report.checksum->computed = computeChecksum(*archive);
    if (report.declaredSize->stored != report.declaredSize->computed) {
        report.problems.push_back(format("the stored declared size %u differs from the computed %u",
                                         report.declaredSize->stored,
                                         *report.declaredSize->computed));
    }
    if (report.checksum->stored != report.checksum->computed) {
        report.problems.push_back(
            format("the stored checksum 0x%08x differs from the computed 0x%08x",
                   report.checksum->stored, *report.checksum->computed));
    }
    const std::optional<MapSize> size = inspectInfo(*archive, report);
    inspectEvents(*archive, size, extras, report);
    if (const std::optional<ByteBuffer> dictionary = decodeStream(*archive, 2, report)) {
        report.dictionaryEntries =
            static_cast<std::uint32_t>(dictionary->size() / kDictionaryEntrySize);
    }
    decodeStream(*archive, 3, report);
}

}  // namespace

std::string_view layoutName(std::uint16_t version) {
    return &layoutFor(version) == &kLargeLayout ? "large" : "small";
}

LevelReport inspectLevel(const std::string& path, InspectExtras extras) {
    LevelReport report;
    report.path = path;
    try {
        inspectStreams(extras, report);
    } catch (const std::bad_alloc&) {
        report.problems.emplace_back(kNoMemoryProblem);
    }
    return report;
}

}  // namespace levelkit::inspect
