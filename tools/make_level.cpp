// make-level: writes generated levels for the demo, the benchmarks and the fuzz corpora.
//
//   make-level sample PATH [small|large]   a small valid level with a little of everything
//   make-level map PATH WIDTH HEIGHT       the small sample with a WIDTH x HEIGHT event map (0 is
//                                          allowed) whose first cell holds warp 7
//   make-level bench PATH                  a busy large level, 1024 x 1024 event map
//   make-level stress PATH                 the same with an 8192 x 8192 event map (256 MiB)
//   make-level huge PATH                   a large level whose event map decodes to 3 GiB
//                                          (32768 x 24576 cells, almost all empty), 3 MB on disk
//   make-level swaplist PATH               200 pairs of large-layout tile numbers
//   make-level pack DIR COUNT              COUNT levels of both layouts, event maps from 64 x 32
//                                          to 512 x 256, as DIR/level0000.lvl, ... (DIR is
//                                          created if need be)
//   make-level heavy-pack DIR COUNT        the same with event maps from 256 x 128 to 512 x 256
//                                          of which 30% of the cells hold events of up to 64
//                                          types: levels whose inspection is mostly decoding
//   make-level random PATH SEED            a valid level drawn from SEED (see randomLevel)
//   make-level damaged KIND PATH           the sample level damaged as KIND (see damagedLevel)
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "level_builder.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: make-level sample PATH [small|large]\n"
                 "       make-level map PATH WIDTH HEIGHT\n"
                 "       make-level bench|stress|huge|swaplist PATH\n"
                 "       make-level pack|heavy-pack DIR COUNT\n"
                 "       make-level random PATH SEED\n"
                 "       make-level damaged KIND PATH\n");
    return 2;
}

// The dictionary and stream 3 of level `index` of a pack.
void packTail(levelgen::LevelParts& parts, std::mt19937& random, std::uint32_t index) {
    std::vector<std::array<std::uint16_t, 4>> entries(256 + random() % 768);
    for (auto& entry : entries) {
        for (auto& tile : entry) {
            tile = static_cast<std::uint16_t>(random() % 1024);
        }
    }
    parts.streams[2].decoded = levelgen::makeDictionary(entries);
    parts.streams[3].decoded = levelgen::pseudoRandomBytes(1000 + random() % 3000, index + 1);
}

// The layout and level information of level `index` of a pack, its map from 64 x 32 to 512 x 256
// cells; the information that the map is made for is returned.
levelgen::InfoParts packHead(levelgen::LevelParts& parts, std::mt19937& random,
                             std::uint32_t index) {
    parts.version = index % 2 == 0 ? levelgen::kSmallVersion : levelgen::kLargeVersion;
    levelgen::InfoParts info;
    info.version = parts.version;
    info.animCount = static_cast<std::uint16_t>(random() % 100);
    info.eventWidth = 64 + random() % 449;
    info.eventHeight = 32 + random() % 225;
    parts.streams[0].decoded = levelgen::makeLevelInfo(info);
    return info;
}

// Level `index` of a pack: its sizes, contents and layout drawn from the index alone.
levelgen::LevelParts packLevel(std::uint32_t index) {
    std::mt19937 random(index);
    levelgen::LevelParts parts;
    const levelgen::InfoParts info = packHead(parts, random, index);
    parts.streams[1].decoded =
        levelgen::sparseEventMap(info.eventWidth, info.eventHeight, 5 + random() % 10, index + 1);
    packTail(parts, random, index);
    return parts;
}

// Level `index` of a heavy pack: a large event map, 30% of it events of 8 to 64 types of the
// whole catalogue, so that decoding it and counting its cells is most of the work.
levelgen::LevelParts heavyPackLevel(std::uint32_t index) {
    std::mt19937 random(index ^ 0x4EA7u);
    levelgen::LevelParts parts;
    const levelgen::InfoParts info = packHead(parts, random, index);
    std::vector<std::uint8_t> types(8 + random() % 57);
    for (std::uint8_t& type : types) {
        type = static_cast<std::uint8_t>(1 + random() % 255);
    }
    parts.streams[1].decoded =
        levelgen::sparseEventMap(info.eventWidth, info.eventHeight, 30, index + 1, types);
    packTail(parts, random, index);
    return parts;
}

// `cells` little-endian event words, zero but for `word` in the last cell, compressed at level 9
// a chunk at a time, so that the 3 GiB map never sits in memory.
levelgen::Bytes compressedSparseMap(std::uint64_t cells, std::uint32_t word) {
    levelgen::Bytes zeros(1 << 20, 0);
    levelgen::Bytes out(1 << 16);
    levelgen::Bytes compressed;
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) {
        std::abort();
    }
    std::uint64_t left = cells * 4;
    const auto run = [&](const std::uint8_t* data, std::size_t size, int flush) {
        z.next_in = const_cast<std::uint8_t*>(data);
        z.avail_in = static_cast<uInt>(size);
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            compressed.insert(compressed.end(), out.data(), z.next_out);
        } while (z.avail_out == 0);
    };
    while (left > 4) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), left - 4));
        run(zeros.data(), chunk, Z_NO_FLUSH);
        left -= chunk;
    }
    const std::uint8_t last[4] = {
        static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
        static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
    run(last, sizeof last, Z_FINISH);
    deflateEnd(&z);
    return compressed;
}

// A large-layout level whose event map decodes to 3 GiB: what a service may be sent as a small
// upload, and what a save of one edited cell must not need twice the memory for.
levelgen::LevelParts hugeLevel() {
    constexpr std::uint32_t kWidth = 32768;
    constexpr std::uint32_t kHeight = 24576;
    levelgen::LevelParts parts;
    parts.version = levelgen::kLargeVersion;
    levelgen::InfoParts info;
    info.version = parts.version;
    info.eventWidth = kWidth;
    info.eventHeight = kHeight;
    parts.streams[0].decoded = levelgen::makeLevelInfo(info);
    parts.streams[1].compressed = compressedSparseMap(std::uint64_t{kWidth} * kHeight, 0x00001001);
    parts.streams[1].recordedUncompressedSize = kWidth * kHeight * 4;
    parts.streams[2].decoded = levelgen::makeDictionary({{1, 2, 3, 4}});
    parts.streams[3].decoded = levelgen::pseudoRandomBytes(1000, 1);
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
    if (what == "map" && argc == 5) {
        const auto width = static_cast<std::uint32_t>(std::stoul(argv[3]));
        const auto height = static_cast<std::uint32_t>(std::stoul(argv[4]));
        levelgen::LevelParts parts = levelgen::sampleLevel(levelgen::kSmallVersion);
        levelgen::putLE(parts.streams[0].decoded, levelgen::kEventWidthOffset, 4, width);
        levelgen::putLE(parts.streams[0].decoded, levelgen::kEventHeightOffset, 4, height);
        const std::size_t cells = std::size_t{width} * height;
        std::vector<std::pair<std::size_t, std::uint32_t>> events;
        if (cells > 0) {
            events.emplace_back(0, 0x000070e6);  // warp 7
        }
        parts.streams[1].decoded = levelgen::makeEventMap(width, height, events);
        levelgen::writeFile(path, levelgen::buildLevel(parts));
        return 0;
    }
    if (what == "bench" || what == "stress") {
        levelgen::writeFile(
            path, levelgen::buildLevel(levelgen::benchLevel(what == "bench" ? 1024 : 8192)));
        return 0;
    }
    if (what == "huge") {
        levelgen::writeFile(path, levelgen::buildLevel(hugeLevel()));
        return 0;
    }
    if (what == "swaplist") {
        const std::string text = levelgen::swapListText(200, 0x5A9);
        levelgen::writeFile(path, levelgen::Bytes(text.begin(), text.end()));
        return 0;
    }
    if ((what == "pack" || what == "heavy-pack") && argc > 3) {
        const unsigned long count = std::stoul(argv[3]);
        std::error_code error;
        std::filesystem::create_directories(path, error);
        if (error) {
            std::fprintf(stderr, "make-level: cannot create %s: %s\n", path.c_str(),
                         error.message().c_str());
            return 1;
        }
        const auto level = what == "pack" ? packLevel : heavyPackLevel;
        for (std::uint32_t i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/level%04u.lvl", i);
            levelgen::writeFile(path + name, levelgen::buildLevel(level(i)));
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
