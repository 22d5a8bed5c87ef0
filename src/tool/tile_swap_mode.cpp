#include "tool/tile_swap_mode.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include <levelkit/content/swap_list.hpp>
#include <levelkit/level/level_file.hpp>
#include <levelkit/level/loaded_level.hpp>
#include <levelkit/level/tile_swap.hpp>
#include <levelkit/platform/level_lock.hpp>

#include "support/files.hpp"
#include "tool/messages.hpp"

namespace levelkit {
namespace {

// Reads the whole file. The length it reports is not trusted for the allocation: a directory
// reports an enormous one and then fails to read. So the buffer grows with the bytes actually read,
// and a byte that is not permitted ends the read at once (a large sparse file is all NUL bytes).
bool readSwapListText(std::FILE* file, std::vector<std::uint8_t>& text) {
    std::array<std::uint8_t, 64 * 1024> chunk;
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        const std::span<const std::uint8_t> read(chunk.data(), got);
        if (!std::all_of(read.begin(), read.end(), isSwapListByte)) {
            return false;
        }
        text.insert(text.end(), read.begin(), read.end());
        if (got < chunk.size()) {
            return !std::ferror(file);
        }
    }
}

bool readSwapList(const std::string& path, SwapList& list) {
    const FilePtr file = openFile(path, "rb");
    std::vector<std::uint8_t> text;
    if (!file || !readSwapListText(file.get(), text)) {
        return false;
    }
    Result<SwapList> parsed = parseSwapList(text);
    if (!parsed) {
        return false;
    }
    list = std::move(*parsed);
    return true;
}

}  // namespace

void runTileSwap(const std::string& levelPath, const std::string& swapListPath) {
    SwapList list;
    if (!readSwapList(swapListPath, list)) {
        std::puts(kSwapListFailure);
        return;
    }
    // Held until the save is durable: a concurrent change of the level waits, then reads this
    // one's.
    const Result<LevelLock> lock = lockLevelFile(levelPath);
    if (!lock) {
        printLines(failureLines(lock.error()));
        std::puts("Failed to load level. Quitting!");
        return;
    }
    Result<LevelArchive> archive = readLevelFile(levelPath);
    if (!archive) {
        printLines(failureLines(archive.error()));
        std::puts("Failed to load level. Quitting!");
        return;
    }
    printLoaded(levelPath);
    Result<LoadedLevel> level = loadLevel(std::move(*archive), LoadInfo | LoadDictionary);
    if (!level) {
        printLines(loadFailureLines(level.error()));
        std::puts("Failed to load level. Quitting!");
        return;
    }
    if (const Status swapped = swapTiles(*level, list); !swapped) {
        printLines(failureLines(swapped.error()));
        return;
    }
    if (const Status saved = saveLevelFile(*level, levelPath); !saved) {
        printLines(saveFailureLines(saved.error()));
        return;
    }
    std::puts("Level was successfully modified!\n");
}

}  // namespace levelkit
