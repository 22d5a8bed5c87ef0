// The tile swap: rewrites tile numbers in a level's dictionary and animation frames by a swap list.
//
// Threads: applySwap may be called from several threads at once; swapTiles changes its level, which
// no other thread may use meanwhile (see loaded_level.hpp).
#pragma once

#include <levelkit/base/cxx20.hpp>

#include <cstdint>

#include <levelkit/base/error.hpp>
#include <levelkit/base/export.hpp>
#include <levelkit/content/level_info.hpp>
#include <levelkit/content/swap_list.hpp>
#include <levelkit/level/loaded_level.hpp>

namespace levelkit {

// `value` rewritten by the first entry whose fromTile matches its tile number under `tileMask`;
// the bits above the mask are flags and never change.
LEVELKIT_EXPORT TileRef applySwap(TileRef value, const SwapList& list, std::uint16_t tileMask);

// Rewrites every TileRef of the dictionary, then every frame in use of every animation record in
// use, by the first matching entry of `list`; swaps never chain. The level must have been loaded
// with LoadInfo and LoadDictionary (Misuse otherwise). Nothing is encoded or saved.
LEVELKIT_EXPORT Status swapTiles(LoadedLevel& level, const SwapList& list);

}  // namespace levelkit
