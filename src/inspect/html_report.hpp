// The pack report: one self-contained HTML page with a summary table of the levels and a picture of
// each level's event map, drawn by the browser from the level's own stream 1.
#pragma once

#include <span>
#include <string>

#include <levelkit/base/error.hpp>

#include "inspection.hpp"

namespace levelkit::inspect {

// What the page carries of one level: its facts, a JavaScript object literal, and its event map,
// the stream 1 that the page inflates, which is empty unless the report holds stream 1
// (inspected with InspectExtras::eventStream) and the map is small enough for a canvas.
struct HtmlEntry {
    std::string facts;
    std::string map;
};

HtmlEntry htmlLevelEntry(const LevelReport& report);

// The whole page, the entries in the order given, written through replaceFile. The page is the
// same bytes on every platform: it depends on nothing but the entries.
Status writeHtmlReport(const std::string& path, std::span<const HtmlEntry> entries);

}  // namespace levelkit::inspect
