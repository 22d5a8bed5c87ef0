// The tile swap mode: `levelkit LEVEL SWAPLIST`.
#pragma once

#include <string>

namespace levelkit {

// Swaps the tiles of the level at `levelPath` by the list at `swapListPath` and saves the level.
void runTileSwap(const std::string& levelPath, const std::string& swapListPath);

}  // namespace levelkit
