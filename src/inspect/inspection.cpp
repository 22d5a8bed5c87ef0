#include "inspection.hpp"

#include <cerrno>
#include <new>
#include <span>
#include <system_error>
#include <utility>

#include <levelkit/content/event_map.hpp>
#include <levelkit/content/level_info.hpp>
#include <levelkit/level/loaded_level.hpp>
#include <levelkit/platform/file_io.hpp>

#include "formatting.hpp"
#include "picture.hpp"

namespace levelkit::inspect {
namespace {

std::string systemReason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The level's header and streams, read from the file; empty when the file cannot give them, with
// the reason among the report's problems. Bytes after stream 3 are counted, not read.
std::optional<LevelArchive> readArchive(LevelReport& report) {
    errno = 0;
    const FilePtr file = openFile(report.path, "rb");
    if (!file) {
        report.problems.push_back("the file cannot be read: " + systemReason(errno));
        return std::nullopt;
    }
    const std::optional<std::uint64_t> length = fileLength(file.get());
    if (!length) {
        report.problems.push_back("the file cannot be read: " + systemReason(errno));
        return std::nullopt;
    }
    report.fileSize = *length;
    if (*length < kHeaderSize) {
        report.problems.push_back(
            format("the file holds %llu bytes, fewer than its %zu-byte header",
                   static_cast<unsigned long long>(*length), kHeaderSize));
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(kHeaderSize);
    if (!readExactly(file.get(), bytes)) {
        report.problems.push_back("the file cannot be read: " + systemReason(errno));
        return std::nullopt;
    }
    Result<LevelArchive> header = parseLevelHeader(bytes);
    if (!header) {
        report.problems.push_back(header.error().message());
        return std::nullopt;
    }
    report.version = header->version;
    report.declaredSize = StoredAndComputed{header->declaredSize, computeDeclaredSize(*header)};
    report.checksum = StoredAndComputed{header->checksum, std::nullopt};
    report.streams.emplace();
    for (std::size_t n = 0; n < kStreamCount; ++n) {
        (*report.streams)[n].compressedSize = header->streams[n].compressedSize;
        (*report.streams)[n].recordedSize = header->streams[n].uncompressedSize;
    }

    const std::uint64_t needed = recordedLevelLength(*header);
    if (*length < needed) {
        report.problems.push_back(format(
            "the file holds %llu bytes, fewer than the %llu its header and streams need",
            static_cast<unsigned long long>(*length), static_cast<unsigned long long>(needed)));
        return std::nullopt;
    }
    if (*length > needed) {
        report.problems.push_back(format("%llu bytes follow stream 3",
                                         static_cast<unsigned long long>(*length - needed)));
    }
    bytes.resize(needed);
    if (!readExactly(file.get(), std::span(bytes).subspan(kHeaderSize))) {
        report.problems.push_back("the file cannot be read: " + systemReason(errno));
        return std::nullopt;
    }
    Result<LevelArchive> archive = parseLevel(bytes, report.path);
    if (!archive) {
        report.problems.push_back(archive.error().message());
        return std::nullopt;
    }
    return std::move(*archive);
}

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
    if (extras.picture) {
        report.picture = drawEventMap(*map);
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
        report.problems.push_back("there is not enough memory to inspect the level");
    }
    return report;
}

}  // namespace levelkit::inspect
