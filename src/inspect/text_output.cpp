/*
 * Turns one LevelReport into the readable text block. textBlock writes the path and its verdict
 * first, then each problem, then the version, declared size, checksum, streams, event map, tile
 * dictionary, animations and picture path, in that order. Two helpers keep repeated shapes alike:
 * idList prints a set of flags as space-separated ids, and storedAndComputed prints a header field
 * beside its recomputed value. Paths and problem text go through escapeControls before they join
 * the block.
 */
#include "text_output.hpp"

#include <levelkit/content/event_map.hpp>

#include "palette.hpp"
#include "support/format.hpp"

namespace levelkit::inspect {
namespace {

// Lists the indexes whose flag is set, in ascending order; for example {false, true, false, true}
// gives "1 3". An array with no flag set gives "none" rather than an empty string.
template <std::size_t N>
std::string idList(const std::array<bool, N>& used) {
    std::string list;
    for (std::size_t id = 0; id < N; ++id) {
        if (used[id]) {
            if (!list.empty()) {
                list += ' ';
            }
            list += std::to_string(id);
        }
    }
    return list.empty() ? "none" : list;
}

// One line per header field. An absent field prints "unknown". Otherwise both the stored and the
// computed value are formatted with `pattern`, and a missing computed value reads "unknown"; for
// example, stored 1 with no computed value gives "  checksum: 0x00000001 stored, unknown
// computed".
std::string storedAndComputed(const char* label, const std::optional<StoredAndComputed>& field,
                              const char* pattern) {
    if (!field) {
        return formatText("  %s: unknown\n", label);
    }
    const std::string computed =
        field->computed ? formatText(pattern, *field->computed) : "unknown";
    return formatText("  %s: %s stored, %s computed\n", label,
                      formatText(pattern, field->stored).c_str(), computed.c_str());
}

}  // namespace

std::string textBlock(const LevelReport& report, const std::optional<std::string>& picturePath) {
    std::string block = escapeControls(report.path) + ": ";
    if (report.problems.empty()) {
        block += "sound\n";
    } else {
        // One problem gets the singular wording; any other count uses the plural with its number.
        block += report.problems.size() == 1 ? "1 problem\n"
                                             : formatText("%zu problems\n", report.problems.size());
        for (const std::string& problem : report.problems) {
            block += "  problem: " + escapeControls(problem) + "\n";
        }
    }
    if (report.version) {
        block += formatText("  version: %u (0x%x), %s layout\n", *report.version, *report.version,
                            layoutName(*report.version).data());
    } else {
        block += "  version: unknown\n";
    }
    block += storedAndComputed("declared size", report.declaredSize, "%u");
    block += storedAndComputed("checksum", report.checksum, "0x%08x");
    // Every stream index gets a line even when the stream table is absent, so the block keeps the
    // same shape for damaged levels.
    for (std::size_t n = 0; n < kStreamCount; ++n) {
        if (!report.streams) {
            block += formatText("  stream %zu: unknown\n", n);
            continue;
        }
        const StreamReport& stream = (*report.streams)[n];
        // A known decoded size wins. A decode that was tried but left no size means the stream
        // failed. No attempt at all, such as a stream the file does not hold whole, stays unknown.
        const std::string decoded = stream.decodedSize   ? std::to_string(*stream.decodedSize)
                                    : stream.decodeTried ? "does not decode"
                                                         : "unknown";
        block += formatText("  stream %zu: %u bytes compressed, %u recorded, decoded: %s\n", n,
                            stream.compressedSize, stream.recordedSize, decoded.c_str());
    }
    if (report.eventMap) {
        const EventMapReport& map = *report.eventMap;
        block += formatText("  event map: %u x %u cells, %llu used\n", map.width, map.height,
                            static_cast<unsigned long long>(map.usedCells));
        block += "  events:\n";
        // Only event types that occur get a row. The array index is the event id, narrowed to 8
        // bits for the name and colour lookups; `%.*s` prints the name by its length, since the
        // name is a string_view that need not end in a null.
        for (std::size_t type = 0; type < map.usage.typeCount.size(); ++type) {
            if (map.usage.typeCount[type] != 0) {
                const auto id = static_cast<std::uint8_t>(type);
                const std::string_view name = eventTypeName(id);
                block += formatText("    %3zu %-32.*s %10u  %s\n", type,
                                    static_cast<int>(name.size()), name.data(),
                                    map.usage.typeCount[type], colourName(eventColour(id)).c_str());
            }
        }
        block += "  trigger ids: " + idList(map.usage.triggerUsed) + "\n";
        block += "  text ids: " + idList(map.usage.textUsed) + "\n";
        block += "  warp ids: " + idList(map.usage.warpUsed) + "\n";
    } else {
        block += "  event map: unknown\n";
    }
    // The dictionary and animation counts are optional, so each prints "unknown" when the level's
    // damage kept it from being read.
    block += report.dictionaryEntries
                 ? formatText("  tile dictionary: %u entries\n", *report.dictionaryEntries)
                 : "  tile dictionary: unknown\n";
    block += report.animations ? formatText("  animations: %u in use\n", *report.animations)
                               : "  animations: unknown\n";
    if (picturePath) {
        block += "  picture: " + escapeControls(*picturePath) + "\n";
    }
    return block;
}

}  // namespace levelkit::inspect
