// make-level: writes generated levels for the demo, the benchmarks and the fuzz corpora.
//
//   make-level sample PATH [small|large]   a small valid level with a little of everything
//   make-level bench PATH                  a busy large level, 1024 x 1024 event map
//   make-level stress PATH                 the same with an 8192 x 8192 event map (256 MiB)
//   make-level swaplist PATH               200 pairs of large-layout tile numbers
//   make-level pack DIR COUNT              COUNT levels of both layouts, event maps from 64 x 32
//                                          to 512 x 256, as DIR/level0000.lvl, ... (DIR is
//                                          created if need be)
//   make-level random PATH SEED            a valid level drawn from SEED (see randomLevel)
//   make-level damaged KIND PATH           the sample level damaged as KIND (see damagedLevel)
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "level_builder.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: make-level sample PATH [small|large]\n"
                 "       make-level bench|stress|swaplist PATH\n"
                 "       make-level pack DIR COUNT\n"
                 "       make-level random PATH SEED\n"
                 "       make-level damaged KIND PATH\n");
    return 2;
}

// Level `index` of a pack: its sizes, contents and layout drawn from the index alone.
levelgen::LevelParts packLevel(std::uint32_t index) {
    std::mt19937 random(index);
    levelgen::LevelParts parts;
    parts.version = index % 2 == 0 ? levelgen::kSmallVersion : levelgen::kLargeVersion;
    levelgen::InfoParts info;
    info.version = parts.version;
    info.animCount = static_cast<std::uint16_t>(random() % 100);
    info.eventWidth = 64 + random() % 449;
    info.eventHeight = 32 + random() % 225;
    parts.streams[0].decoded = levelgen::makeLevelInfo(info);
    parts.streams[1].decoded =
        levelgen::sparseEventMap(info.eventWidth, info.eventHeight, 5 + random() % 10, index + 1);
    std::vector<std::array<std::uint16_t, 4>> entries(256 + random() % 768);
    for (auto& entry : entries) {
        for (auto& tile : entry) {
            tile = static_cast<std::uint16_t>(random() % 1024);
        }
    }
    parts.streams[2].decoded = levelgen::makeDictionary(entries);
    parts.streams[3].decoded = levelgen::pseudoRandomBytes(1000 + random() % 3000, index + 1);
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    const std::string what = argv[1];
    const std::string path = argv[2];
    if (what == "sample") {
        const bool large = argc > 3 && std::string(argv[3]) == "large";
        levelgen::writeFile(path, levelgen::buildLevel(levelgen::sampleLevel(
                                      large ? levelgen::kLargeVersion : levelgen::kSmallVersion)));
        return 0;
    }
    if (what == "bench" || what == "stress") {
        levelgen::writeFile(
            path, levelgen::buildLevel(levelgen::benchLevel(what == "bench" ? 1024 : 8192)));
        return 0;
    }
    if (what == "swaplist") {
        const std::string text = levelgen::swapListText(200, 0x5A9);
        levelgen::writeFile(path, levelgen::Bytes(text.begin(), text.end()));
        return 0;
    }
    if (what == "pack" && argc > 3) {
        const unsigned long count = std::stoul(argv[3]);
        std::error_code error;
        std::filesystem::create_directories(path, error);
        if (error) {
            std::fprintf(stderr, "make-level: cannot create %s: %s\n", path.c_str(),
                         error.message().c_str());
            return 1;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/level%04u.lvl", i);
            levelgen::writeFile(path + name, levelgen::buildLevel(packLevel(i)));
        }
        return 0;
    }
    if (what == "random" && argc > 3) {
        levelgen::writeFile(path, levelgen::buildLevel(levelgen::randomLevel(
                                      static_cast<std::uint32_t>(std::stoul(argv[3])))));
        return 0;
    }
    if (what == "damaged" && argc > 3) {
        // Here argv[2] is the kind and argv[3] the path.
        const std::optional<levelgen::LevelParts> parts = levelgen::damagedLevel(path);
        if (!parts) {
            return usage();
        }
        levelgen::writeFile(argv[3], levelgen::buildLevel(*parts));
        return 0;
    }
    return usage();
}
