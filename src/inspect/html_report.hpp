// The pack report: one self-contained HTML page with a summary table of the levels and a picture of
// each level's event map, drawn by the browser from the level's own stream 1.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Whether a file that begins with `head` is a report this program wrote: every report begins with
// the page up to where the levels' facts go.
bool isHtmlReport(std::span<const std::uint8_t> head);

// How many bytes of a file isHtmlReport needs to look at.
std::size_t htmlReportHeadSize();

}  // namespace levelkit::inspect
