#include "picture.hpp"

#include <algorithm>
#include <array>

#ifdef LEVELKIT_INSPECT_PNG
#include <png.h>
#endif

#include "palette.hpp"

namespace levelkit::inspect {

std::uint32_t pictureScale(std::uint32_t width, std::uint32_t height) {
    constexpr std::uint32_t kLongestSide = 1024;
    const std::uint32_t longer = std::max(width, height);
    return longer == 0 ? 1 : std::max<std::uint32_t>(1, kLongestSide / longer);
}

#ifdef LEVELKIT_INSPECT_PNG

bool canDrawPictures() {
    return true;
}

// An indexed-colour PNG whose colour map is the event palette, so that a pixel is its cell's event
// type: a byte per pixel, written with libpng's simplified API.
std::optional<std::vector<std::uint8_t>> drawEventMap(const EventMapView& map) {
    if (map.width == 0 || map.height == 0) {
        return std::nullopt;
    }
    const std::uint32_t scale = pictureScale(map.width, map.height);
    const std::uint64_t width = std::uint64_t{map.width} * scale;
    const std::uint64_t height = std::uint64_t{map.height} * scale;
    // PNG sizes are 31-bit.
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 3 * 256> colourMap{};
    for (std::size_t type = 0; type < 256; ++type) {
        const Rgb colour = eventColour(static_cast<std::uint8_t>(type));
        colourMap[3 * type] = colour.red;
        colourMap[3 * type + 1] = colour.green;
        colourMap[3 * type + 2] = colour.blue;
    }
    std::vector<std::uint8_t> pixels(width * height);
    for (std::uint32_t y = 0; y < map.height; ++y) {
        std::uint8_t* const row = pixels.data() + std::uint64_t{y} * scale * width;
        for (std::uint32_t x = 0; x < map.width; ++x) {
            std::fill_n(row + std::uint64_t{x} * scale, scale,
                        static_cast<std::uint8_t>(eventType(eventAt(map, x, y))));
        }
        for (std::uint32_t copy = 1; copy < scale; ++copy) {
            std::copy_n(row, width, row + copy * width);
        }
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    // A buffer of the largest size the encoder can need, so that it encodes once.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::vector<std::uint8_t> png(size);
    const bool written = png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0,
                                                   colourMap.data()) != 0;
    png_image_free(&image);
    if (!written) {
        return std::nullopt;
    }
    png.resize(size);
    return png;
}

#else

bool canDrawPictures() {
    return false;
}

std::optional<std::vector<std::uint8_t>> drawEventMap(const EventMapView&) {
    return std::nullopt;
}

#endif

}  // namespace levelkit::inspect
