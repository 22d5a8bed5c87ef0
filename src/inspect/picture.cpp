#include "picture.hpp"

#include <algorithm>
#include <array>
#include <new>

#ifdef LEVELKIT_INSPECT_PNG
#include <csetjmp>
#include <cstring>

#include <png.h>
#endif

#include "formatting.hpp"
#include "palette.hpp"
#include "support/format.hpp"

namespace levelkit::inspect {

bool isPicture(std::span<const std::uint8_t> head) {
    constexpr std::array<std::uint8_t, kPictureHeadSize> kSignature{0x89, 'P',  'N',  'G',
                                                                    '\r', '\n', 0x1A, '\n'};
    return head.size() >= kSignature.size() &&
           std::ranges::equal(head.first(kSignature.size()), kSignature);
}

std::uint32_t pictureScale(std::uint32_t width, std::uint32_t height) {
    constexpr std::uint32_t kLongestSide = 1024;
    const std::uint32_t longer = std::max(width, height);
    return longer == 0 ? 1 : std::max<std::uint32_t>(1, kLongestSide / longer);
}

#ifdef LEVELKIT_INSPECT_PNG

bool canDrawPictures() {
    return true;
}

namespace {

// PNG sizes are 31-bit.
constexpr std::uint64_t kPngMaxSide = 0x7FFFFFFF;

// What the libpng callbacks share with the drawing. libpng reports errors by longjmp, so the
// callbacks never let a C++ exception into its C frames: they note what failed and call
// png_error once the exception is handled.
struct Encoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t> out;
    bool outOfMemory = false;
    std::jmp_buf failed;
};

void appendOutput(png_structp png, png_bytep data, png_size_t length) {
    auto* encoder = static_cast<Encoder*>(png_get_io_ptr(png));
    try {
        encoder->out.insert(encoder->out.end(), data, data + length);
        return;
    } catch (const std::bad_alloc&) {
        encoder->outOfMemory = true;
    }
    png_error(png, "out of memory");
}

void flushNothing(png_structp) {}

[[noreturn]] void onError(png_structp png, png_const_charp message) {
    auto* encoder = static_cast<Encoder*>(png_get_error_ptr(png));
    // libpng's own allocations fail with "Out of memory" and its relatives.
    if (std::strstr(message, "memory") != nullptr) {
        encoder->outOfMemory = true;
    }
    std::longjmp(encoder->failed, 1);
}

void onWarning(png_structp, png_const_charp) {}

// The type of each cell of row `y`, each repeated `scale` times.
void drawRow(const EventMapView& map, std::uint32_t y, std::uint32_t scale, std::uint8_t* row) {
    const std::uint8_t* cell = map.bytes.data() + std::uint64_t{y} * map.width * sizeof(EventWord);
    for (std::uint32_t x = 0; x < map.width; ++x, cell += sizeof(EventWord)) {
        // The type is the low byte of the little-endian word.
        std::fill_n(row + std::uint64_t{x} * scale, scale, cell[0]);
    }
}

// Everything between setjmp and the end of the encoding lives outside this function or is
// trivial, as longjmp requires. False when libpng failed.
bool encode(Encoder& encoder, const EventMapView& map, std::uint32_t scale,
            const std::array<png_color, 256>& palette, std::uint8_t* row) {
    if (setjmp(encoder.failed) != 0) {
        return false;
    }
    const std::uint64_t width = std::uint64_t{map.width} * scale;
    const std::uint64_t height = std::uint64_t{map.height} * scale;
    // libpng refuses sides over a million pixels unless told otherwise; every side up to PNG's
    // own limit is a picture here.
    png_set_user_limits(encoder.png, kPngMaxSide, kPngMaxSide);
    png_set_write_fn(encoder.png, &encoder, appendOutput, flushNothing);
    png_set_IHDR(encoder.png, encoder.info, static_cast<png_uint_32>(width),
                 static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(encoder.png, encoder.info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(encoder.png, encoder.info);
    for (std::uint32_t y = 0; y < map.height; ++y) {
        drawRow(map, y, scale, row);
        for (std::uint32_t copy = 0; copy < scale; ++copy) {
            png_write_row(encoder.png, row);
        }
    }
    png_write_end(encoder.png, encoder.info);
    return true;
}

}  // namespace

// An indexed-colour PNG whose colour map is the event palette, so that a pixel is its cell's event
// type: a byte per pixel.
Picture drawEventMap(const EventMapView& map) {
    const std::uint32_t scale = pictureScale(map.width, map.height);
    const std::uint64_t width = std::uint64_t{map.width} * scale;
    const std::uint64_t height = std::uint64_t{map.height} * scale;
    if (width > kPngMaxSide || height > kPngMaxSide) {
        return formatText("the event map's %u x %u cells are more than a PNG picture's sides hold",
                          map.width, map.height);
    }
    std::array<png_color, 256> palette{};
    for (std::size_t type = 0; type < palette.size(); ++type) {
        const Rgb colour = eventColour(static_cast<std::uint8_t>(type));
        palette[type] = {colour.red, colour.green, colour.blue};
    }
    std::vector<std::uint8_t> row(width);

    Encoder encoder;
    encoder.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoder, onError, onWarning);
    if (encoder.png != nullptr) {
        encoder.info = png_create_info_struct(encoder.png);
    }
    if (encoder.info == nullptr) {
        png_destroy_write_struct(&encoder.png, nullptr);
        throw std::bad_alloc();
    }
    const bool written = encode(encoder, map, scale, palette, row.data());
    png_destroy_write_struct(&encoder.png, &encoder.info);
    if (encoder.outOfMemory) {
        throw std::bad_alloc();
    }
    if (!written) {
        return std::string("the PNG encoder failed to draw the event map");
    }
    // The output grew by doubling: a waiting picture keeps only the bytes it has.
    encoder.out.shrink_to_fit();
    return std::move(encoder.out);
}

#else

bool canDrawPictures() {
    return false;
}

Picture drawEventMap(const EventMapView&) {
    return std::string("this build cannot draw pictures");
}

#endif

}  // namespace levelkit::inspect
