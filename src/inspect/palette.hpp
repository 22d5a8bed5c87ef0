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

// Type 0, the empty cell, is black. The other 255 types have colours that are pairwise at least 7.3
// apart by CIEDE2000 and have a CIELAB lightness of at least 30, so that no type is lost against
// another or against the empty cells around it.
Rgb eventColour(std::uint8_t type);

// "#rrggbb".
std::string colourName(Rgb colour);

}  // namespace levelkit::inspect
