// The picture of an event map: one cell per pixel, scaled up by a whole factor, each event type in
// its palette colour and empty cells black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <levelkit/content/event_map.hpp>

namespace levelkit::inspect {

// False in builds without a PNG encoder (the Windows build).
bool canDrawPictures();

// The largest whole factor that keeps the longer side at most 1024 pixels; 1 for maps whose
// longer side already has 1024 cells or more.
std::uint32_t pictureScale(std::uint32_t width, std::uint32_t height);

// What drawing gives: the PNG file, or why there is none (for a level's problems).
using Picture = std::variant<std::vector<std::uint8_t>, std::string>;

// The map, which must have cells (no PNG shows none), as a PNG file in memory. The picture is
// encoded a pixel row at a time, so that drawing needs one row beside the PNG it makes, and the
// PNG is handed back at its exact size. A side over PNG's 2^31 - 1 pixels gives a reason instead,
// as does an encoder failure. Throws std::bad_alloc when memory runs out.
Picture drawEventMap(const EventMapView& map);

// Whether a file that begins with `head` is a picture of the kind drawEventMap makes (a PNG file),
// and how many bytes of it that takes.
bool isPicture(std::span<const std::uint8_t> head);
inline constexpr std::size_t kPictureHeadSize = 8;

}  // namespace levelkit::inspect
