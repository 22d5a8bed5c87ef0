// Swap-list bytes through the parser and a tile swap on a small generated level, in memory and then
// on a file the way a writer does it: lock, read, load, swap, save. An accepted list must rewrite
// every dictionary TileRef and every frame in use by the first matching entry, keeping the flag
// bits above the layout's tile mask, and the file must hold exactly what the in-memory swap
// encodes.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <levelkit/levelkit.hpp>

#include "archive/bytes.hpp"
#include "fuzz_support.hpp"
#include "level_builder.hpp"

namespace {

using fuzzsupport::check;

struct Sample {
    levelgen::Bytes file;
    std::vector<levelkit::TileRef> dictionary;
    std::vector<std::vector<levelkit::TileRef>> framesInUse;  // per record in use
};

// A level whose dictionary holds every tile number with some flag bits, and whose animation
// records use frames up to the layout's limits. Opaque bytes stay zero so that saving is fast.
Sample makeSample(std::uint16_t version) {
    const bool large = version == levelgen::kLargeVersion;
    const std::uint16_t mask = large ? 0xFFF : 0x3FF;
    Sample sample;
    std::vector<std::array<std::uint16_t, 4>> entries;
    for (std::uint32_t tile = 0; tile <= mask; tile += 4) {
        std::array<std::uint16_t, 4> entry{};
        for (std::uint32_t i = 0; i < 4; ++i) {
            entry[i] = static_cast<std::uint16_t>((tile + i) | ((tile * 0x9E37u) & ~mask & 0xFFFF));
            sample.dictionary.push_back(entry[i]);
        }
        entries.push_back(entry);
    }
    levelgen::InfoParts info;
    info.version = version;
    info.animCount = 3;
    for (std::uint8_t frames : {std::uint8_t{64}, std::uint8_t{0}, std::uint8_t{200}}) {
        levelgen::AnimPart record;
        record.frameCount = frames;
        for (std::size_t f = 0; f < record.frames.size(); ++f) {
            record.frames[f] = static_cast<std::uint16_t>((f * 37 + frames) & 0xFFFF);
        }
        info.animations.push_back(record);
        const std::size_t inUse = std::min<std::size_t>(frames, record.frames.size());
        sample.framesInUse.emplace_back(record.frames.begin(), record.frames.begin() + inUse);
    }
    levelgen::LevelParts parts;
    parts.version = version;
    parts.streams[0].decoded = levelgen::makeLevelInfo(info);
    parts.streams[1].decoded = levelgen::makeEventMap(2, 2, {{0, 95}});
    parts.streams[2].decoded = levelgen::makeDictionary(entries);
    parts.streams[3].decoded = {1, 2, 3};
    sample.file = levelgen::buildLevel(parts);
    return sample;
}

// The tile swap on a file, as a program that edits levels does it: the lock held from load to save.
void swapOnFile(const std::string& path, const levelkit::SwapList& list) {
    const levelkit::Result<levelkit::LevelLock> lock = levelkit::lockLevelFile(path);
    check(lock.ok(), "the level can be locked");
    levelkit::Result<levelkit::LevelArchive> archive = levelkit::readLevelFile(path);
    check(archive.ok(), "the level can be read");
    levelkit::Result<levelkit::LoadedLevel> level =
        levelkit::loadLevel(std::move(*archive), levelkit::LoadInfo | levelkit::LoadDictionary);
    check(level.ok(), "the level loads");
    check(levelkit::swapTiles(*level, list).ok(), "the level can be swapped");
    check(levelkit::saveLevelFile(*level, path).ok(), "the swapped level can be saved");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzzsupport::kMaxInputSize) {
        return 0;
    }
    static const Sample small = makeSample(levelgen::kSmallVersion);
    static const Sample large = makeSample(levelgen::kLargeVersion);
    const fuzzsupport::Scratch& scratch = fuzzsupport::scratch();
    const std::string levelPath = scratch.file("level");
    const std::span<const std::uint8_t> text(data, size);

    // Both layouts get their share of inputs.
    const Sample& sample = size % 2 == 0 ? small : large;
    const levelkit::Result<levelkit::SwapList> parsed = levelkit::parseSwapList(text);
    if (!parsed) {
        check(parsed.error().kind == levelkit::ErrorKind::BadSwapList,
              "a list is rejected only for a byte it may not hold");
        return 0;
    }
    check(parsed->entries.size() <= size / 2, "every entry takes two numbers");
    for (const levelkit::SwapEntry entry : parsed->entries) {
        check((entry & 0xF000F000u) == 0, "an entry holds two 12-bit tile numbers");
    }

    levelkit::Result<levelkit::LevelArchive> archive = levelkit::parseLevel(sample.file);
    check(archive.ok(), "the sample parses");
    levelkit::Result<levelkit::LoadedLevel> level =
        levelkit::loadLevel(std::move(*archive), levelkit::LoadInfo | levelkit::LoadDictionary);
    check(level.ok(), "the sample loads");
    check(levelkit::swapTiles(*level, *parsed).ok(), "a loaded level can be swapped");

    const std::uint16_t mask = levelkit::layoutFor(level->archive.version).tileMask;
    // The expected replacement of every tile number, worked out independently of the library:
    // entries applied from the last to the first, so that the first match is the one left.
    std::vector<std::uint16_t> replacement(std::size_t{mask} + 1);
    for (std::size_t tile = 0; tile <= mask; ++tile) {
        replacement[tile] = static_cast<std::uint16_t>(tile);
    }
    for (auto entry = parsed->entries.rbegin(); entry != parsed->entries.rend(); ++entry) {
        replacement[levelkit::fromTile(*entry) & mask] =
            static_cast<std::uint16_t>(levelkit::toTile(*entry) & mask);
    }
    const auto expected = [&](levelkit::TileRef value) {
        return static_cast<levelkit::TileRef>(replacement[value & mask] | (value & ~mask));
    };
    levelkit::ByteReader reader{*level->dictionary.entries};
    check(levelkit::entryCount(level->dictionary) * 4 == sample.dictionary.size(),
          "the dictionary keeps its size");
    for (std::size_t i = 0; i < sample.dictionary.size(); ++i) {
        check(levelkit::loadLE<std::uint16_t>(reader, 2 * i) == expected(sample.dictionary[i]),
              "every dictionary TileRef is swapped by the first matching entry");
    }
    for (std::size_t a = 0; a < sample.framesInUse.size(); ++a) {
        const std::vector<levelkit::TileRef>& before = sample.framesInUse[a];
        for (std::size_t f = 0; f < before.size(); ++f) {
            check(level->info->animations[a].frames[f] == expected(before[f]),
                  "every frame in use is swapped by the first matching entry");
        }
    }
    const levelkit::Result<std::vector<std::uint8_t>> encoded = levelkit::levelToBytes(*level);
    check(encoded.ok(), "a swapped level encodes");
    fuzzsupport::writeBytes(levelPath, sample.file);
    swapOnFile(levelPath, *parsed);
    check(fuzzsupport::readBytes(levelPath) == *encoded,
          "the file holds what the in-memory swap encodes");
    return 0;
}
