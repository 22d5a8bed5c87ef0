// Micro-benchmarks of the loops that run over whole streams: the event count, the tile swap and
// the level information record. Run with --benchmark_filter=... to pick; bench/run runs them all.
#include <benchmark/benchmark.h>
#include <zlib.h>
#ifdef LEVELKIT_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <array>
#include <memory>
#include <random>
#include <string>

#include <levelkit/levelkit.hpp>

#include "archive/deflate_blocks.hpp"
#include "archive/stream_codec.hpp"
#include "level_builder.hpp"

namespace {

// 64 MiB of event map: 4096 x 4096 cells.
constexpr std::uint32_t kMapSide = 4096;

// Three event-map shapes for the count: few cells used, random bytes in every cell, and every cell
// holding one type.
enum class MapShape { MostlyEmpty, RandomTypes, OneType };

// Each map is kMapSide by kMapSide cells of 4 bytes, so 4096 * 4096 * 4 bytes. It is built once
// per benchmark, outside the timed loop.
levelgen::Bytes makeMap(MapShape shape) {
    switch (shape) {
        case MapShape::MostlyEmpty:
            // The third argument is the share of cells used, as with the 60% to 2% maps below; 5
            // keeps the map mostly empty.
            return levelgen::sparseEventMap(kMapSide, kMapSide, 5, 1);
        case MapShape::RandomTypes:
            // Every cell non-empty is not needed: random bytes give every type, 0 included, with
            // random identifiers.
            return levelgen::pseudoRandomBytes(std::size_t{kMapSide} * kMapSide * 4, 2);
        case MapShape::OneType: {
            levelgen::Bytes map(std::size_t{kMapSide} * kMapSide * 4, 0);
            // Only byte 0 of each 4-byte cell is set, which is the byte the count reads as the
            // type. The other three bytes stay zero from the constructor.
            for (std::size_t cell = 0; cell < map.size() / 4; ++cell) {
                map[cell * 4] = 45;  // Gold Coin, which carries no identifier
            }
            return map;
        }
    }
    // This is reached only by a value outside the three enumerators, because every named case
    // returns.
    return {};
}

// The map and its view are made before the loop, so only levelkit::countEvents is timed.
// Throughput is reported per map byte: iterations times 64 MiB.
void countEvents(benchmark::State& state, MapShape shape) {
    const levelgen::Bytes map = makeMap(shape);
    const levelkit::EventMapView view{map, kMapSide, kMapSide};
    for (auto _ : state) {
        // DoNotOptimize keeps the count's result, so the call cannot be dropped as unused.
        benchmark::DoNotOptimize(levelkit::countEvents(view));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(map.size()));
}
// Each capture registers one benchmark named after the shape, such as countEvents/mostly_empty,
// timed in milliseconds.
BENCHMARK_CAPTURE(countEvents, mostly_empty, MapShape::MostlyEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(countEvents, random_types, MapShape::RandomTypes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(countEvents, one_type, MapShape::OneType)->Unit(benchmark::kMillisecond);

// Every TileRef of a full large-layout dictionary through a 200-pair list.
void applySwap(benchmark::State& state) {
    // The list is generated and parsed once, outside the timed loop, so only applySwap is
    // measured.
    const std::string text = levelgen::swapListText(200, 0x5A9);
    const levelkit::SwapList list =
        *levelkit::parseSwapList({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    // 4096 * 4 * 2 = 32768 bytes make 16384 two-byte references: 4096 entries of 4 tile slots.
    const levelgen::Bytes refs = levelgen::pseudoRandomBytes(4096 * 4 * 2, 3);
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < refs.size(); i += 2) {
            // Each reference is built little-endian from a byte pair, low byte first. The results
            // are summed so the work is observable.
            const auto ref = static_cast<levelkit::TileRef>(refs[i] | refs[i + 1] << 8);
            sum += levelkit::applySwap(ref, list, levelkit::kLargeLayout.tileMask);
        }
        benchmark::DoNotOptimize(sum);
    }
    // Items are references, 4096 * 4 per iteration, so the rate is per TileRef.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4096 * 4);
}
BENCHMARK(applySwap)->Unit(benchmark::kMicrosecond);

// Builds an archive that holds only stream 0, with the large-layout version so the info record is
// read in that layout. The compressed size is filled in only after compressing.
levelkit::LevelArchive benchArchive() {
    const std::uint16_t version = levelgen::kLargeVersion;
    levelgen::LevelParts parts = levelgen::benchLevel(64);
    levelkit::LevelArchive archive;
    archive.version = version;
    const levelgen::Bytes info = parts.streams[0].decoded;
    archive.streams[0] = {0, static_cast<std::uint32_t>(info.size())};
    const levelgen::Bytes compressed = levelgen::compress(info);
    archive.streamData[0] = std::move(*levelkit::ByteBuffer::copyOf(compressed));
    archive.streams[0].compressedSize = static_cast<std::uint32_t>(compressed.size());
    return archive;
}

// Decode, parse, store and re-encode a large-layout stream 0, as a tile swap does...
void parseAndStoreLevelInfo(benchmark::State& state) {
    // The archive is built once; each iteration decodes the record from it and encodes the record
    // back into it.
    levelkit::LevelArchive archive = benchArchive();
    for (auto _ : state) {
        const levelkit::Result<levelkit::LevelInfo> info = levelkit::decodeLevelInfo(archive);
        benchmark::DoNotOptimize(levelkit::encodeLevelInfo(*info, archive));
    }
}
BENCHMARK(parseAndStoreLevelInfo)->Unit(benchmark::kMicrosecond);

// ...and the codec work alone, on the same stream: the difference is the record's own cost.
void decodeAndEncodeStream0(benchmark::State& state) {
    // The archive is const, so every iteration inflates the same stream 0. The output buffer is
    // fresh each time, so its growth is timed too.
    const levelkit::LevelArchive archive = benchArchive();
    for (auto _ : state) {
        levelkit::ByteBuffer decoded;
        levelkit::inflateStream(*archive.streamData[0], archive.streams[0].uncompressedSize,
                                decoded);
        benchmark::DoNotOptimize(levelkit::deflateStream(decoded, 9));
    }
}
BENCHMARK(decodeAndEncodeStream0)->Unit(benchmark::kMicrosecond);

// Streams of every expansion a level holds, compressed at level 9, for the choice of decoder: a
// dictionary of random tile references (1.3 times) and event maps with 60% to 2% of their cells
// used (1.6 to 31 times).
enum class StreamShape { Dictionary, Map60, Map45, Map30, Map10, Map2 };

// Every map is 512 by 256 cells of 4 bytes, so 524288 decoded bytes. The dictionary has 16384
// entries of four tiles each, drawn from 0 to 1023 by an mt19937 seeded with 1, so every run
// compresses the same bytes.
levelgen::Bytes makeStream(StreamShape shape) {
    constexpr std::uint32_t kWidth = 512;
    constexpr std::uint32_t kHeight = 256;
    switch (shape) {
        case StreamShape::Dictionary: {
            std::mt19937 random(1);
            std::vector<std::array<std::uint16_t, 4>> entries(16384);
            for (auto& entry : entries) {
                for (auto& tile : entry) {
                    tile = static_cast<std::uint16_t>(random() % 1024);
                }
            }
            return levelgen::makeDictionary(entries);
        }
        case StreamShape::Map60:
            return levelgen::sparseEventMap(kWidth, kHeight, 60, 1);
        case StreamShape::Map45:
            return levelgen::sparseEventMap(kWidth, kHeight, 45, 1);
        case StreamShape::Map30:
            return levelgen::sparseEventMap(kWidth, kHeight, 30, 1);
        case StreamShape::Map10:
            return levelgen::sparseEventMap(kWidth, kHeight, 10, 1);
        case StreamShape::Map2:
            return levelgen::sparseEventMap(kWidth, kHeight, 2, 1);
    }
    return {};
}

// Zlib is one-shot uncompress, Fast is libdeflate, and Walk only runs hasUnambiguousBlocks over
// the compressed bytes without producing output.
enum class Decoder { Zlib, Fast, Walk };

// Compression happens once, before the loop. Bytes processed counts decoded bytes for all three
// decoders, Walk included, so their rates compare directly.
void decodeStream(benchmark::State& state, StreamShape shape, Decoder decoder) {
    const levelgen::Bytes decoded = makeStream(shape);
    const levelgen::Bytes compressed = levelgen::compress(decoded);
    const auto out = std::make_unique<std::uint8_t[]>(decoded.size());
#ifdef LEVELKIT_HAVE_LIBDEFLATE
    // The decompressor is allocated once, outside the timed loop, and freed after it.
    libdeflate_decompressor* fast = libdeflate_alloc_decompressor();
#endif
    for (auto _ : state) {
        switch (decoder) {
            case Decoder::Zlib: {
                uLongf length = decoded.size();
                uncompress(out.get(), &length, compressed.data(), compressed.size());
                break;
            }
            // Built without libdeflate, this case does nothing, and the loop times only the
            // bookkeeping.
            case Decoder::Fast:
#ifdef LEVELKIT_HAVE_LIBDEFLATE
                libdeflate_zlib_decompress(fast, compressed.data(), compressed.size(), out.get(),
                                           decoded.size(), nullptr);
#endif
                break;
            case Decoder::Walk:
                benchmark::DoNotOptimize(levelkit::hasUnambiguousBlocks(compressed));
                break;
        }
        benchmark::DoNotOptimize(out.get());
    }
#ifdef LEVELKIT_HAVE_LIBDEFLATE
    libdeflate_free_decompressor(fast);
#endif
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(decoded.size()));
    // The ratio of decoded to compressed bytes. For example, a 524288-byte map at 31 times
    // expansion compresses to about 16.9 KB.
    state.counters["expansion"] =
        static_cast<double>(decoded.size()) / static_cast<double>(compressed.size());
}
// Registers the zlib, fast and walk benchmarks for one shape, such as map60_zlib. The last call
// has no semicolon, so each use supplies it.
#define DECODE_BENCHMARKS(name, shape)                                 \
    BENCHMARK_CAPTURE(decodeStream, name##_zlib, shape, Decoder::Zlib) \
        ->Unit(benchmark::kMicrosecond);                               \
    BENCHMARK_CAPTURE(decodeStream, name##_fast, shape, Decoder::Fast) \
        ->Unit(benchmark::kMicrosecond);                               \
    BENCHMARK_CAPTURE(decodeStream, name##_walk, shape, Decoder::Walk) \
        ->Unit(benchmark::kMicrosecond)
DECODE_BENCHMARKS(dictionary, StreamShape::Dictionary);
DECODE_BENCHMARKS(map60, StreamShape::Map60);
DECODE_BENCHMARKS(map45, StreamShape::Map45);
DECODE_BENCHMARKS(map30, StreamShape::Map30);
DECODE_BENCHMARKS(map10, StreamShape::Map10);
DECODE_BENCHMARKS(map2, StreamShape::Map2);

}  // namespace

// Supplies main, which parses flags such as --benchmark_filter and runs every registered
// benchmark.
BENCHMARK_MAIN();
