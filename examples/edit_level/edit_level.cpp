// edit_level IN OUT: embeds the levelkit library. Reads a level file into a byte buffer of its own,
// parses and decodes it in memory, marks the event map's top-left cell with event type 45, turns
// tile 1 into tile 2 throughout the tile dictionary and sets the last slot of its first entry to
// tile 3, and writes the re-encoded level to OUT. Every failure arrives as a value; the library
// itself prints nothing.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <levelkit/levelkit.hpp>

namespace {

int fail(const char* step, const levelkit::Error& error) {
    std::fprintf(stderr, "edit_level: %s failed (%s):\n%s\n", step,
                 std::string(levelkit::errorKindName(error.kind)).c_str(), error.message().c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: edit_level IN OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "edit_level: cannot open %s\n", argv[1]);
        return 1;
    }
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};

    levelkit::Result<levelkit::LevelArchive> archive = levelkit::parseLevel(file, argv[1]);
    if (!archive) {
        return fail("parsing", archive.error());
    }
    std::printf("version 0x%04x, checksum 0x%08x (%s)\n", archive->version, archive->checksum,
                archive->checksum == levelkit::computeChecksum(*archive) ? "matches" : "stale");

    using levelkit::LoadDictionary, levelkit::LoadEvents, levelkit::LoadInfo;
    levelkit::Result<levelkit::LoadedLevel> level =
        levelkit::loadLevel(std::move(*archive), LoadInfo | LoadEvents | LoadDictionary);
    if (!level) {
        return fail("decoding", level.error());
    }
    const levelkit::Result<levelkit::MutableEventMapView> map = levelkit::mutableEventMapOf(*level);
    if (!map) {
        return fail("reading the event map", map.error());
    }
    const std::size_t entries = levelkit::entryCount(level->dictionary);
    std::printf("event map %u x %u, %zu dictionary entries\n", map->width, map->height, entries);

    // The top-left cell becomes a gold coin; the bits of the word that are not its type stay.
    if (map->width > 0 && map->height > 0) {
        const levelkit::EventWord cell = levelkit::eventAt(*map, 0, 0);
        const levelkit::Status set = levelkit::setEventAt(
            *map, 0, 0, levelkit::withField(cell, levelkit::kEventTypeField, 45));
        if (!set) {
            return fail("changing a cell", set.error());
        }
    }
    const levelkit::SwapList list{{levelkit::makeSwapEntry(1, 2)}};
    if (const levelkit::Status swapped = levelkit::swapTiles(*level, list); !swapped) {
        return fail("swapping tiles", swapped.error());
    }
    // And the last slot of the first entry becomes tile 3, flags and all.
    if (entries > 0) {
        const levelkit::Status set = levelkit::setTileAt(level->dictionary, 0, 3, 3);
        if (!set) {
            return fail("changing a tile", set.error());
        }
    }

    const levelkit::Result<std::vector<std::uint8_t>> bytes = levelkit::levelToBytes(*level);
    if (!bytes) {
        return fail("encoding", bytes.error());
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes->data()),
              static_cast<std::streamsize>(bytes->size()));
    if (!out.flush()) {
        std::fprintf(stderr, "edit_level: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("wrote %zu bytes to %s\n", bytes->size(), argv[2]);
    return 0;
}
