/*
 * jsonLine writes a LevelReport as one JSON object followed by a newline. The object is built as
 * text through JsonObject and JsonArray, with each scalar passed through jsonValue. Facts missing
 * from a damaged level's report are written as null, so every line has the same keys in the same
 * order. An event map adds per-type counts and lists of used ids.
 */
#include "json_output.hpp"

#include <levelkit/content/event_map.hpp>

#include "json_text.hpp"

namespace levelkit::inspect {
namespace {

// A missing field becomes null. Otherwise it is an object whose computed part may itself be null,
// as in {"stored":120,"computed":null}.
std::string storedAndComputed(const std::optional<StoredAndComputed>& field) {
    if (!field) {
        return "null";
    }
    // close is rvalue-qualified, so the temporary builder must be moved before it is closed.
    return std::move(JsonObject()
                         .add("stored", jsonValue(field->stored))
                         .add("computed", jsonValue(field->computed)))
        .close();
}

template <std::size_t N>
std::string usedIds(const std::array<bool, N>& used) {
    JsonArray ids;
    for (std::size_t id = 0; id < N; ++id) {
        if (used[id]) {
            ids.add(jsonValue(id));
        }
    }
    return std::move(ids).close();
}

}  // namespace

std::string jsonLine(const LevelReport& report, const std::optional<std::string>& picturePath) {
    JsonObject line;
    line.add("path", jsonValue(report.path));
    // ok depends only on whether any problem was recorded.
    line.add("ok", jsonValue(report.problems.empty()));
    line.add("problems", jsonArrayOf(report.problems));
    line.add("version", jsonValue(report.version));
    // The layout name is derived from the version, so it is null whenever the version is unknown.
    line.add("layout", report.version ? jsonValue(std::string(layoutName(*report.version)))
                                      : std::string("null"));
    line.add("declaredSize", storedAndComputed(report.declaredSize));
    line.add("checksum", storedAndComputed(report.checksum));
    if (report.streams) {
        JsonArray streams;
        // One object per stream, in stream order. decodeTried is not written.
        for (const StreamReport& stream : *report.streams) {
            streams.add(std::move(JsonObject()
                                      .add("compressedSize", jsonValue(stream.compressedSize))
                                      .add("recordedSize", jsonValue(stream.recordedSize))
                                      .add("decodedSize", jsonValue(stream.decodedSize)))
                            .close());
        }
        line.add("streams", std::move(streams).close());
    } else {
        // The literal is already JSON text, so it is added as it stands.
        line.add("streams", "null");
    }
    if (report.eventMap) {
        const EventMapReport& map = *report.eventMap;
        line.add("eventMap", std::move(JsonObject()
                                           .add("width", jsonValue(map.width))
                                           .add("height", jsonValue(map.height))
                                           .add("usedCells", jsonValue(map.usedCells)))
                                 .close());
        JsonArray events;
        // Only event types with a nonzero count are listed, each with its index and its name.
        for (std::size_t type = 0; type < map.usage.typeCount.size(); ++type) {
            if (map.usage.typeCount[type] != 0) {
                const auto name = std::string(eventTypeName(static_cast<std::uint8_t>(type)));
                events.add(std::move(JsonObject()
                                         .add("type", jsonValue(type))
                                         .add("name", jsonValue(name))
                                         .add("count", jsonValue(map.usage.typeCount[type])))
                               .close());
            }
        }
        line.add("events", std::move(events).close());
        line.add("ids", std::move(JsonObject()
                                      .add("trigger", usedIds(map.usage.triggerUsed))
                                      .add("text", usedIds(map.usage.textUsed))
                                      .add("warp", usedIds(map.usage.warpUsed)))
                            .close());
    } else {
        // The three keys become null together, so the set of keys stays fixed.
        line.add("eventMap", "null").add("events", "null").add("ids", "null");
    }
    line.add("dictionaryEntries", jsonValue(report.dictionaryEntries));
    line.add("animations", jsonValue(report.animations));
    // null when no picture path was given.
    line.add("picture", jsonValue(picturePath));
    return std::move(line).close() + "\n";
}

}  // namespace levelkit::inspect
