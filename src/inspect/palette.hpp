// The colours of the event types in pictures and in the readable report.
#pragma once

#include <cstdint>
#include <string>

namespace levelkit::inspect {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// Type 0, the empty cell, is black. Every other type t takes the hue t x 137.508 degrees (the
// golden angle, so that neighbouring numbers land far apart on the colour wheel), a saturation of
// 90% for even and 60% for odd t, and a value of 100%, 85% or 70% by t mod 3; no type comes near
// black.
Rgb eventColour(std::uint8_t type);

// "#rrggbb".
std::string colourName(Rgb colour);

}  // namespace levelkit::inspect
