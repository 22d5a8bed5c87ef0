// The picture of an event map: one cell per pixel, scaled up by a whole factor, each event type in
// its palette colour and empty cells black.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <levelkit/content/event_map.hpp>

namespace levelkit::inspect {

// False in builds without a PNG encoder (the Windows build).
bool canDrawPictures();

// The largest whole factor that keeps the longer side at most 1024 pixels; 1 for maps whose
// longer side already has 1024 cells or more.
std::uint32_t pictureScale(std::uint32_t width, std::uint32_t height);

// The map as a PNG file in memory; empty for a map without cells, which no PNG can show, or when
// the encoder fails.
std::optional<std::vector<std::uint8_t>> drawEventMap(const EventMapView& map);

}  // namespace levelkit::inspect
