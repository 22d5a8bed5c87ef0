/*
 * Gives each event type a colour by stepping the hue around the wheel by the golden angle, varying
 * saturation and value with the type, and converting from HSV to 8-bit RGB. colourName writes a
 * colour as hex text.
 */
#include "palette.hpp"

#include <array>
#include <cmath>
#include <cstdio>

namespace levelkit::inspect {

Rgb eventColour(std::uint8_t type) {
    if (type == 0) {
        return {};
    }
    constexpr double kGoldenAngle = 137.50776405003785;
    constexpr std::array<double, 3> kValues{1.0, 0.85, 0.7};
    // For type 1: hue 137.5 / 60 = 2.29 gives sector 2 with saturation 0.6 and value 0.85. That
    // makes RGB (87, 217, 125).
    const double hue = std::fmod(type * kGoldenAngle, 360.0) / 60.0;
    const double saturation = type % 2 == 0 ? 0.9 : 0.6;
    const double value = kValues[type % 3];
    // HSV to RGB: the sector of the hue picks which channel rises, falls or stays.
    const int sector = static_cast<int>(hue);
    const double fraction = hue - sector;
    const double low = value * (1 - saturation);
    const double falling = value * (1 - saturation * fraction);
    const double rising = value * (1 - saturation * (1 - fraction));
    std::array<double, 3> rgb{};
    switch (sector) {
        case 0:
            rgb = {value, rising, low};
            break;
        case 1:
            rgb = {falling, value, low};
            break;
        case 2:
            rgb = {low, value, rising};
            break;
        case 3:
            rgb = {low, falling, value};
            break;
        case 4:
            rgb = {rising, low, value};
            break;
        default:
            rgb = {value, low, falling};
            break;
    }
    const auto channel = [](double c) { return static_cast<std::uint8_t>(std::lround(c * 255)); };
    return {channel(rgb[0]), channel(rgb[1]), channel(rgb[2])};
}

std::string colourName(Rgb colour) {
    // Seven characters and the terminator exactly fill the buffer.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

}  // namespace levelkit::inspect
