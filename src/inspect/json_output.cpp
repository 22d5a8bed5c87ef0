#include "json_output.hpp"

#include <nlohmann/json.hpp>

#include <levelkit/content/event_map.hpp>

namespace levelkit::inspect {
namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json storedAndComputed(const std::optional<StoredAndComputed>& field) {
    if (!field) {
        return nullptr;
    }
    return Json{{"stored", field->stored}, {"computed", orNull(field->computed)}};
}

template <std::size_t N>
Json usedIds(const std::array<bool, N>& used) {
    Json ids = Json::array();
    for (std::size_t id = 0; id < N; ++id) {
        if (used[id]) {
            ids.push_back(id);
        }
    }
    return ids;
}

}  // namespace

std::string jsonLine(const LevelReport& report, const std::optional<std::string>& picturePath) {
    Json line;
    line["path"] = report.path;
    line["ok"] = report.problems.empty();
    line["problems"] = report.problems;
    line["version"] = orNull(report.version);
    line["layout"] = report.version ? Json(layoutName(*report.version)) : Json(nullptr);
    line["declaredSize"] = storedAndComputed(report.declaredSize);
    line["checksum"] = storedAndComputed(report.checksum);
    if (report.streams) {
        Json streams = Json::array();
        for (const StreamReport& stream : *report.streams) {
            streams.push_back({{"compressedSize", stream.compressedSize},
                               {"recordedSize", stream.recordedSize},
                               {"decodedSize", orNull(stream.decodedSize)}});
        }
        line["streams"] = std::move(streams);
    } else {
        line["streams"] = nullptr;
    }
    if (report.eventMap) {
        const EventMapReport& map = *report.eventMap;
        line["eventMap"] = {
            {"width", map.width}, {"height", map.height}, {"usedCells", map.usedCells}};
        Json events = Json::array();
        for (std::size_t type = 0; type < map.usage.typeCount.size(); ++type) {
            if (map.usage.typeCount[type] != 0) {
                events.push_back({{"type", type},
                                  {"name", eventTypeName(static_cast<std::uint8_t>(type))},
                                  {"count", map.usage.typeCount[type]}});
            }
        }
        line["events"] = std::move(events);
        line["ids"] = {{"trigger", usedIds(map.usage.triggerUsed)},
                       {"text", usedIds(map.usage.textUsed)},
                       {"warp", usedIds(map.usage.warpUsed)}};
    } else {
        line["eventMap"] = nullptr;
        line["events"] = nullptr;
        line["ids"] = nullptr;
    }
    line["dictionaryEntries"] = orNull(report.dictionaryEntries);
    line["animations"] = orNull(report.animations);
    line["picture"] = orNull(picturePath);
    return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace levelkit::inspect
