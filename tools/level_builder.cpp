/*
 * Builds level files for tests and benchmarks from LevelParts descriptions. It supplies
 * little-endian field helpers, zlib compression and inflation, a bitwise CRC-32 and encoders for
 * the info, event-map and dictionary streams. buildLevel takes or compresses each stream's bytes,
 * fills the header fields and joins header, body and trailing bytes. sampleLevel, benchLevel,
 * randomLevel and damagedLevel give fixed, large, seeded and broken parts, each determined by its
 * inputs through xorshift generators with fixed or given seeds. The last part writes raw deflate
 * bit streams by hand, each paired with the output it spells and whether zlib should accept it.
 */
#include "level_builder.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace levelgen {

// Reads width bytes little-endian, starting at the highest byte and shifting left: {0x34, 0x12} at
// width 2 gives 0x1234. bytes.at throws when the field runs past the end, and a width above 4
// loses the high bytes.
std::uint32_t getLE(const Bytes& bytes, std::size_t offset, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | bytes.at(offset + i);
    }
    return value;
}

// Stores the low width bytes of value, least significant first, and drops higher bits: putLE(b, 0,
// 2, 0x12345) stores 0x45 0x23.
void putLE(Bytes& bytes, std::size_t offset, std::size_t width, std::uint32_t value) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

Bytes compress(const Bytes& data, int level) {
    // compressBound is the largest size compress2 can need, so the buffer always suffices;
    // compress2 lowers length to the real size and the vector is cut to it.
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    Bytes out(length);
    if (compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), level) !=
        Z_OK) {
        // These helpers have no error path, so a zlib failure ends the process.
        std::abort();
    }
    out.resize(length);
    return out;
}

std::optional<Bytes> decompress(const Bytes& compressed, std::size_t expectedSize) {
    // The buffer is exactly expectedSize: data that inflates to more fails with zlib's buffer
    // error and yields nullopt, as does corrupt or cut input, while data that inflates to less
    // comes back shortened.
    Bytes out(expectedSize);
    uLongf length = static_cast<uLongf>(expectedSize);
    if (uncompress(out.data(), &length, compressed.data(), static_cast<uLong>(compressed.size())) !=
        Z_OK) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

std::uint32_t crc32Of(const Bytes& data) {
    // Bitwise CRC-32 (reflected, polynomial 0xEDB88320), independent of the library's zlib call.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is XORed in only for a set bit, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

Bytes buildLevel(const LevelParts& parts) {
    // The header starts zeroed; opaque goes at its start and the numbered fields follow from
    // offset 220.
    Bytes header(kHeaderSize, 0);
    std::copy(parts.opaque.begin(), parts.opaque.end(), header.begin());
    // Field layout: version at 220, declared size at 222, checksum at 226, and for stream i a
    // compressed size at 230+8i and an uncompressed size at 234+8i, so stream 3's last field ends
    // at byte 261.
    putLE(header, 220, 2, parts.version);
    Bytes body;
    for (std::size_t i = 0; i < 4; ++i) {
        const StreamPart& stream = parts.streams[i];
        // Given compressed bytes win over decoded, which lets tests store broken or stored-block
        // data; otherwise decoded is compressed at the default level.
        const Bytes data = stream.compressed ? *stream.compressed : compress(stream.decoded);
        // The recorded sizes can be overridden to misstate a stream; by default they are the real
        // compressed size and the decoded size, even when compressed bytes were given.
        putLE(header, 230 + 8 * i, 4,
              stream.recordedCompressedSize.value_or(static_cast<std::uint32_t>(data.size())));
        putLE(header, 234 + 8 * i, 4,
              stream.recordedUncompressedSize.value_or(
                  static_cast<std::uint32_t>(stream.decoded.size())));
        body.insert(body.end(), data.begin(), data.end());
    }
    // The declared size counts header and body but not trailing, so trailing bytes make the file
    // longer than it declares.
    putLE(header, 222, 4,
          parts.declaredSize.value_or(static_cast<std::uint32_t>(kHeaderSize + body.size())));
    // The checksum covers only the body, the four streams' bytes as written.
    putLE(header, 226, 4, parts.checksum.value_or(crc32Of(body)));
    Bytes file(header.size() + body.size() + parts.trailing.size());
    auto end = std::copy(header.begin(), header.end(), file.begin());
    end = std::copy(body.begin(), body.end(), end);
    std::copy(parts.trailing.begin(), parts.trailing.end(), end);
    // cutAt shortens the finished file, trailing bytes included; a cut at or past the end leaves
    // it whole.
    if (parts.cutAt && *parts.cutAt < file.size()) {
        file.resize(*parts.cutAt);
    }
    return file;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    // trunc replaces any existing content, and an open or write failure the stream reports aborts
    // the run.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "level builder: cannot write %s\n", path.c_str());
        std::abort();
    }
}

Bytes readFile(const std::string& path) {
    // A missing or unreadable file reads as an empty byte string rather than failing.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes pseudoRandomBytes(std::size_t count, std::uint32_t seed) {
    Bytes out(count);
    // A 32-bit xorshift with shifts 13, 17 and 5, keeping the top byte of each state; seed 0
    // becomes 1 because a zero state stays zero forever, and one seed always gives the same bytes.
    std::uint32_t state = seed ? seed : 1;
    for (std::uint8_t& byte : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return out;
}

namespace {

// Every version other than kLargeVersion gets the small layout's counts.
std::size_t tileCountOf(std::uint16_t version) {
    return version == kLargeVersion ? 4096 : 1024;
}
std::size_t animationCountOf(std::uint16_t version) {
    return version == kLargeVersion ? 256 : 128;
}

}  // namespace

std::size_t infoSize(std::uint16_t version) {
    // Worked: the small layout gives 8813 + 7*1024 + 137*128 + 512 = 34029 bytes and the large one
    // 8813 + 7*4096 + 137*256 + 512 = 73069.
    return 8813 + 7 * tileCountOf(version) + 137 * animationCountOf(version) + 512;
}

std::size_t animRecordOffset(std::uint16_t version, std::size_t record) {
    // Records are 137 bytes apart: 8 leading bytes, the frameCount byte at +8 and 64 two-byte
    // frames from +9.
    return 8813 + 7 * tileCountOf(version) + 137 * record;
}

Bytes makeLevelInfo(const InfoParts& parts) {
    const std::size_t size = infoSize(parts.version);
    // Without an opaqueSeed every byte not set below is zero; with one it is pseudo-random, and
    // the fields below overwrite their share.
    Bytes info = parts.opaqueSeed ? pseudoRandomBytes(size, parts.opaqueSeed) : Bytes(size, 0);
    putLE(info, kAnimCountOffset, 2, parts.animCount);
    putLE(info, kEventWidthOffset, 4, parts.eventWidth);
    putLE(info, kEventHeightOffset, 4, parts.eventHeight);
    // Only the records given are written, whatever animCount says, and all 64 frames of each,
    // including those beyond frameCount.
    for (std::size_t a = 0; a < parts.animations.size(); ++a) {
        const std::size_t at = animRecordOffset(parts.version, a);
        info.at(at + 8) = parts.animations[a].frameCount;
        for (std::size_t f = 0; f < 64; ++f) {
            putLE(info, at + 9 + 2 * f, 2, parts.animations[a].frames[f]);
        }
    }
    return info;
}

Bytes makeEventMap(std::uint32_t width, std::uint32_t height,
                   const std::vector<std::pair<std::size_t, std::uint32_t>>& cells) {
    // width times height four-byte words, zero except the listed cells; cell index i lands at byte
    // 4i, and an index past the map throws.
    Bytes map(std::size_t{width} * height * 4, 0);
    for (const auto& [index, word] : cells) {
        putLE(map, index * 4, 4, word);
    }
    return map;
}

Bytes makeDictionary(const std::vector<std::array<std::uint16_t, 4>>& entries) {
    // Eight bytes per entry, its four 16-bit values little-endian, so value i of entry e sits at
    // byte 8e+2i.
    Bytes out(entries.size() * 8, 0);
    for (std::size_t e = 0; e < entries.size(); ++e) {
        for (std::size_t i = 0; i < 4; ++i) {
            putLE(out, e * 8 + i * 2, 2, entries[e][i]);
        }
    }
    return out;
}

LevelParts sampleLevel(std::uint16_t version) {
    LevelParts parts;
    parts.version = version;
    // The fixed seeds here, 7 for opaque, 11 for the info stream and 3 for stream 3, make the
    // sample identical on each call.
    const Bytes opaque = pseudoRandomBytes(parts.opaque.size(), 7);
    std::copy(opaque.begin(), opaque.end(), parts.opaque.begin());

    InfoParts info;
    info.version = version;
    info.animCount = 2;
    info.eventWidth = 16;
    info.eventHeight = 8;
    info.opaqueSeed = 11;
    AnimPart spin;
    spin.frameCount = 3;
    spin.frames = {1, 2, 3, 1};  // the fourth frame is beyond frameCount
    AnimPart flag;
    flag.frameCount = 2;
    flag.frames = {static_cast<std::uint16_t>(5 | 0x8000), 6};
    info.animations = {spin, flag};
    parts.streams[0].decoded = makeLevelInfo(info);

    // One trigger crate, one robot boss with two texts, two warps, some scenery.
    parts.streams[1].decoded = makeEventMap(16, 8,
                                            {{3, 95 | (3u << 12)},
                                             {20, 201 | (2u << 12) | (1u << 16)},
                                             {40, 230 | (7u << 12)},
                                             {41, 230 | (5u << 12)},
                                             {60, 21},
                                             {61, 21},
                                             {100, 45}});
    parts.streams[2].decoded = makeDictionary({{0, 1, 2, 3}, {1, 5, 1, 2}, {4, 5, 6, 0x4007}});
    parts.streams[3].decoded = pseudoRandomBytes(300, 3);
    return parts;
}

}  // namespace levelgen

namespace levelgen {
namespace {

struct Rng {
    std::uint32_t state;
    // The same xorshift as pseudoRandomBytes, returning the whole 32-bit state; a zero state would
    // give zeros forever.
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// Types of every identifier kind, with plain scenery and pickups weighted as levels use them.
constexpr std::array<std::uint8_t, 16> kBenchEventTypes{95, 234, 246, 101, 207, 201, 230, 240,
                                                        21, 44,  45,  63,  64,  85,  117, 185};

}  // namespace

Bytes sparseEventMap(std::uint32_t width, std::uint32_t height, std::uint32_t percent,
                     std::uint32_t seed, std::span<const std::uint8_t> types) {
    Bytes map(std::size_t{width} * height * 4, 0);
    // Seed 0 becomes 1 to keep the state nonzero.
    Rng rng{seed ? seed : 1};
    for (std::size_t cell = 0; cell < std::size_t{width} * height; ++cell) {
        // Each cell is filled with a chance of percent in 100: with 5, cells whose draw modulo 100
        // is 0 to 4 get an event; 100 fills all and 0 none.
        if (rng.next() % 100 >= percent) {
            continue;
        }
        const std::uint32_t pick = rng.next();
        // The type fills the low 8 bits, bits 8 to 11 stay zero, and bits 8 to 27 of the pick fill
        // bits 12 to 31; types must not be empty, since the pick is taken modulo its size.
        const std::uint32_t word = types[pick % types.size()] | (((pick >> 8) & 0xFFFFF) << 12);
        putLE(map, cell * 4, 4, word);
    }
    return map;
}

Bytes sparseEventMap(std::uint32_t width, std::uint32_t height, std::uint32_t percent,
                     std::uint32_t seed) {
    return sparseEventMap(width, height, percent, seed, kBenchEventTypes);
}

LevelParts benchLevel(std::uint32_t side) {
    // A large-layout level with all 256 records at 64 frames, a side by side event map and 4096
    // dictionary entries, seeded with fixed values so every call builds the same level.
    LevelParts parts;
    parts.version = kLargeVersion;
    Rng rng{0x5EED};
    InfoParts info;
    info.version = kLargeVersion;
    info.animCount = 256;
    info.eventWidth = side;
    info.eventHeight = side;
    for (std::size_t a = 0; a < 256; ++a) {
        AnimPart anim;
        anim.frameCount = 64;
        for (std::uint16_t& frame : anim.frames) {
            // 0x8FFF keeps bit 15 and the low 12 bits, so each frame is a tile up to 4095, some
            // with that flag set.
            frame = static_cast<std::uint16_t>(rng.next() & 0x8FFF);
        }
        info.animations.push_back(anim);
    }
    parts.streams[0].decoded = makeLevelInfo(info);
    parts.streams[1].decoded = sparseEventMap(side, side, 5, 0xE7E);
    std::vector<std::array<std::uint16_t, 4>> entries(4096);
    for (auto& entry : entries) {
        for (std::uint16_t& ref : entry) {
            // Keeps the low 14 bits of each dictionary value.
            ref = static_cast<std::uint16_t>(rng.next() & 0x3FFF);
        }
    }
    parts.streams[2].decoded = makeDictionary(entries);
    // Stream 3 stands for the tile layers: small tile numbers with long runs of the same one.
    Bytes layers(256 * 256 * 2, 0);
    // i counts 16-bit tiles, 65536 of them, 16 at a time; each run of 16 shares one value.
    for (std::size_t i = 0; i < layers.size() / 2; i += 16) {
        // About one run in 64 gets a nonzero tile up to 4095; the rest stay zero.
        const std::uint32_t tile = rng.next() % 64 == 0 ? rng.next() & 0xFFF : 0;
        for (std::size_t j = i; j < i + 16; ++j) {
            putLE(layers, j * 2, 2, tile);
        }
    }
    parts.streams[3].decoded = std::move(layers);
    return parts;
}

LevelParts randomLevel(std::uint32_t seed) {
    // The starting state is derived from seed alone, so the same seed always gives the same level.
    Rng rng{seed * 2654435761u + 1};
    LevelParts parts;
    parts.version = rng.next() % 2 ? kLargeVersion : kSmallVersion;
    InfoParts info;
    info.version = parts.version;
    info.eventWidth = 1 + rng.next() % 48;
    info.eventHeight = 1 + rng.next() % 48;
    info.opaqueSeed = seed;
    // 0 to 8 records, each with 1 to 64 frames in use and all 64 frames full random 16-bit values,
    // so bits above either mask appear.
    info.animCount = static_cast<std::uint16_t>(rng.next() % 9);
    for (std::size_t a = 0; a < info.animCount; ++a) {
        AnimPart anim;
        anim.frameCount = static_cast<std::uint8_t>(1 + rng.next() % 64);
        for (std::uint16_t& frame : anim.frames) {
            frame = static_cast<std::uint16_t>(rng.next());
        }
        info.animations.push_back(anim);
    }
    parts.streams[0].decoded = makeLevelInfo(info);

    // A fill rate of 0 to 100 percent; each kept cell gets a random 32-bit word.
    const std::uint32_t percent = rng.next() % 101;
    std::vector<std::pair<std::size_t, std::uint32_t>> cells;
    for (std::size_t cell = 0; cell < std::size_t{info.eventWidth} * info.eventHeight; ++cell) {
        if (rng.next() % 100 < percent) {
            cells.emplace_back(cell, rng.next());
        }
    }
    parts.streams[1].decoded = makeEventMap(info.eventWidth, info.eventHeight, cells);

    // 1 to 64 entries of random 16-bit values; stream 3 below gets 1 to 512 bytes.
    std::vector<std::array<std::uint16_t, 4>> entries(1 + rng.next() % 64);
    for (auto& entry : entries) {
        for (std::uint16_t& ref : entry) {
            ref = static_cast<std::uint16_t>(rng.next());
        }
    }
    parts.streams[2].decoded = makeDictionary(entries);
    parts.streams[3].decoded = pseudoRandomBytes(1 + rng.next() % 512, seed);
    for (StreamPart& stream : parts.streams) {
        // Each stream gets a zlib level from 0 to 9, so level 0's stored blocks appear too.
        stream.compressed = compress(stream.decoded, static_cast<int>(rng.next() % 10));
    }
    return parts;
}

std::optional<LevelParts> damagedLevel(const std::string& kind) {
    // Each kind breaks the small sample one way: short-file drops the last byte, stream-corrupt
    // keeps half of stream 1's compressed bytes, and stream-overrun records stream 1 one byte
    // short of its decoded size. The two too-short kinds cut one byte from the info stream and one
    // four-byte cell from the event map, and any other kind gives nullopt.
    LevelParts parts = sampleLevel(kSmallVersion);
    if (kind == "short-file") {
        // The size comes from building the parts once; building again gives the same bytes, so the
        // cut removes exactly the last byte.
        parts.cutAt = buildLevel(parts).size() - 1;
    } else if (kind == "stream-corrupt") {
        Bytes half = compress(parts.streams[1].decoded);
        half.resize(half.size() / 2);
        parts.streams[1].compressed = half;
    } else if (kind == "stream-overrun") {
        // Stream 1 still decodes to its full size, one byte more than the header records.
        parts.streams[1].recordedUncompressedSize = parts.streams[1].decoded.size() - 1;
    } else if (kind == "info-too-short") {
        parts.streams[0].decoded.resize(infoSize(kSmallVersion) - 1);
    } else if (kind == "event-map-too-short") {
        parts.streams[1].decoded.resize(parts.streams[1].decoded.size() - 4);
    } else {
        return std::nullopt;
    }
    return parts;
}

std::string swapListText(std::size_t pairs, std::uint32_t seed) {
    Rng rng{seed ? seed : 1};
    std::string text;
    for (std::size_t i = 0; i < pairs; ++i) {
        // One line per pair, two values below 4096 separated by a tab; the same seed gives the
        // same text.
        text += std::to_string(rng.next() % 4096) + '\t' + std::to_string(rng.next() % 4096) + '\n';
    }
    return text;
}

}  // namespace levelgen

namespace levelgen {
namespace {

// Deflate bits go least significant first; Huffman codewords most significant bit first.
struct BitWriter {
    // One element per bit, each 0 or 1, in stream order.
    std::vector<std::uint8_t> bits;
    // Writes count bits of value least significant first, as deflate sends header fields and extra
    // bits.
    void put(std::uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            bits.push_back(static_cast<std::uint8_t>((value >> i) & 1));
        }
    }
    // Writes the code's bits most significant first, as deflate sends Huffman codewords.
    void codeword(std::pair<std::uint32_t, unsigned> code) {
        for (unsigned i = code.second; i-- > 0;) {
            bits.push_back(static_cast<std::uint8_t>((code.first >> i) & 1));
        }
    }
    // Packs bit i into byte i/8 at position i%8 and pads the last byte with zero bits.
    Bytes bytes() const {
        Bytes out((bits.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < bits.size(); ++i) {
            out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (bits[i] << (i % 8)));
        }
        return out;
    }
};

// Canonical codewords (value, length) of a list of code lengths.
std::vector<std::pair<std::uint32_t, unsigned>> canonicalCodes(
    const std::vector<std::uint8_t>& lengths) {
    // Lengths must stay within 0 to 16, since they index the 17-slot arrays.
    std::array<std::uint32_t, 17> counts{};
    for (const std::uint8_t length : lengths) {
        ++counts[length];
    }
    // Cleared so that unused symbols, length 0, do not shift the codes.
    counts[0] = 0;
    std::array<std::uint32_t, 17> next{};
    std::uint32_t code = 0;
    for (unsigned length = 1; length <= 16; ++length) {
        // Each length's first code is the previous first code plus the previous count, shifted
        // left. Worked: lengths 'A'=2, 256=2, 257=1 give next[1]=0 and next[2]=(0+1)<<1=2, so 257
        // gets 0, 'A' gets 10 and 256 gets 11.
        code = (code + counts[length - 1]) << 1;
        next[length] = code;
    }
    std::vector<std::pair<std::uint32_t, unsigned>> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) {
            // Symbols of one length take consecutive codes in symbol order.
            codes[s] = {next[lengths[s]]++, lengths[s]};
        }
    }
    return codes;
}

std::uint32_t adler32Of(const Bytes& data) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : data) {
        // Two sums modulo 65521, with b ending in the high half.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

Bytes zlibWrap(const BitWriter& body, const Bytes& output) {
    // 0x78 0x01 is a zlib header with no preset dictionary.
    Bytes stream{0x78, 0x01};
    const Bytes deflate = body.bytes();
    stream.insert(stream.end(), deflate.begin(), deflate.end());
    // The trailer is the big-endian Adler-32 of output, the bytes the deflate data is meant to
    // spell, so it matches only where the data decodes to them.
    const std::uint32_t adler = adler32Of(output);
    for (int shift = 24; shift >= 0; shift -= 8) {
        stream.push_back(static_cast<std::uint8_t>(adler >> shift));
    }
    return stream;
}

// A code-length item: a symbol of the code-length code and its extra bits.
struct LengthItem {
    // With no extra bits the symbol is a plain code length from 0 to 15.
    unsigned symbol;
    std::uint32_t extra = 0;
    unsigned extraBits = 0;
};

// The order in which deflate sends the code-length code's lengths.
constexpr std::array<std::uint8_t, 19> kLengthCodeOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

// A final dynamic block header: the code-length code's lengths, then the items, which must spell
// `literalCount` + `distanceCount` code lengths (or deliberately fail to).
void dynamicHeader(BitWriter& w, unsigned literalCount, unsigned distanceCount,
                   const std::vector<std::uint8_t>& lengthCodeLengths,
                   const std::vector<LengthItem>& items) {
    // BFINAL set, then BTYPE 2 for a dynamic block.
    w.put(1, 1);
    w.put(2, 2);
    // Five bits each allow 287 or 288 literal counts and 31 or 32 distance counts, which streams
    // below use with zlibReads false.
    w.put(literalCount - 257, 5);
    w.put(distanceCount - 1, 5);
    // HCLEN of 19 - 4 means all 19 code-length lengths follow, 3 bits each, in kLengthCodeOrder.
    w.put(19 - 4, 4);
    for (const std::uint8_t symbol : kLengthCodeOrder) {
        w.put(lengthCodeLengths[symbol], 3);
    }
    // Items are sent in the code-length code itself, each repeat symbol's extra bits right after
    // it.
    const auto codes = canonicalCodes(lengthCodeLengths);
    for (const LengthItem& item : items) {
        w.codeword(codes[item.symbol]);
        w.put(item.extra, item.extraBits);
    }
}

// Items that spell `lengths` with plain lengths and zero runs.
std::vector<LengthItem> spell(const std::vector<std::uint8_t>& lengths) {
    // Nonzero lengths always go one by one; zero runs use 18 for 11 to 138 and 17 for 3 to 10.
    // Worked: 256 zeros then 1 and 1 become 18 with 127 (138 zeros), 18 with 107 (118 zeros), 1,
    // 1.
    std::vector<LengthItem> items;
    for (std::size_t i = 0; i < lengths.size();) {
        std::size_t run = 0;
        // 138 is the longest run symbol 18 holds, 11 plus 127.
        while (i + run < lengths.size() && lengths[i + run] == 0 && run < 138) {
            ++run;
        }
        if (run >= 11) {
            items.push_back({18, static_cast<std::uint32_t>(run - 11), 7});
        } else if (run >= 3) {
            items.push_back({17, static_cast<std::uint32_t>(run - 3), 3});
        } else {
            items.push_back({lengths[i]});
            // A plain length covers one symbol, zero or not.
            run = 1;
        }
        i += run;
    }
    return items;
}

// A complete code-length code with every symbol: lengths 0-9 and the three repeat symbols in 4
// bits, lengths 10-15 in 5.
const std::vector<std::uint8_t> kPlainLengthCode{4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                                 5, 5, 5, 5, 5, 5, 4, 4, 4};
// Lengths 0 and 1 and the three repeat symbols: complete too.
const std::vector<std::uint8_t> kRepeatLengthCode{2, 2, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 3, 3, 2};

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    // Deflate codes the literal and distance lengths as one sequence, so they are spelled joined.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Literal/length lengths: 'A' and end-of-block, plus the length symbol 257 when `withMatch`.
std::vector<std::uint8_t> literalLengths(unsigned count, bool withMatch) {
    // count must exceed 257 when withMatch, since symbol 257 is set; either variant is complete,
    // 1/2 + 1/2 or 1/4 + 1/4 + 1/2.
    std::vector<std::uint8_t> lengths(count, 0);
    lengths['A'] = withMatch ? 2 : 1;
    lengths[256] = withMatch ? 2 : 1;
    if (withMatch) {
        lengths[257] = 1;
    }
    return lengths;
}

// A dynamic block of "A", or "A" then a three-byte match at distance 1 sent with the codeword
// `distanceCodeword` of `distanceBits` bits.
HandmadeStream dynamicStream(const std::string& name, unsigned literalCount,
                             const std::vector<std::uint8_t>& distanceLengths, bool withMatch,
                             std::uint32_t distanceCodeword, unsigned distanceBits,
                             bool zlibReads) {
    const std::vector<std::uint8_t> literals = literalLengths(literalCount, withMatch);
    BitWriter w;
    // kPlainLengthCode is complete: 13 four-bit and 6 five-bit codes fill 13/16 + 6/32 = 1.
    dynamicHeader(w, literalCount, static_cast<unsigned>(distanceLengths.size()), kPlainLengthCode,
                  spell(concat(literals, distanceLengths)));
    const auto codes = canonicalCodes(literals);
    w.codeword(codes['A']);
    if (withMatch) {
        // Symbol 257 is a length-3 match with no extra bits, so "A" and the match spell "AAAA".
        w.codeword(codes[257]);
        // Written as given, not looked up: with two one-bit distance codes, 0 is symbol 0,
        // distance 1; 1 under a one-symbol code is its unused codeword.
        w.codeword({distanceCodeword, distanceBits});
    }
    w.codeword(codes[256]);
    const Bytes output(withMatch ? 4 : 1, 'A');
    return {name, zlibWrap(w, output), output, zlibReads};
}

// A fixed-code block of "A", then the given length symbol, its extra bits and distance symbol.
HandmadeStream fixedStream(const std::string& name, unsigned lengthSymbol, std::uint32_t extra,
                           unsigned extraBits, unsigned distanceSymbol, std::size_t matchLength,
                           bool zlibReads) {
    // The fixed code's literal lengths: 8 bits for 0-143 and 280-287, 9 for 144-255 and 7 for
    // 256-279.
    std::vector<std::uint8_t> lengths(288, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    const auto codes = canonicalCodes(lengths);
    BitWriter w;
    // BFINAL set, then BTYPE 1 for fixed codes.
    w.put(1, 1);
    w.put(1, 2);
    w.codeword(codes['A']);
    w.codeword(codes[lengthSymbol]);
    w.put(extra, extraBits);
    // A fixed distance code is its 5-bit symbol number, so 30 and 31 can be written too.
    w.codeword({distanceSymbol, 5});
    w.codeword(codes[256]);
    // For fixed_longest_match, symbol 284 with extra 31 is length 258, giving 259 'A's.
    const Bytes output(1 + matchLength, 'A');
    return {name, zlibWrap(w, output), output, zlibReads};
}

HandmadeStream lengthsStream(const std::string& name, const std::vector<LengthItem>& items) {
    BitWriter w;
    // kRepeatLengthCode is complete: 0, 1 and 18 in two bits and 16, 17 in three fill 3/4 + 2/8 =
    // 1.
    dynamicHeader(w, 257, 1, kRepeatLengthCode, items);
    // Whatever the header meant, "A" then end-of-block under 'A' = 0, 256 = 1.
    w.put(0, 1);
    w.put(1, 1);
    return {name, zlibWrap(w, Bytes{'A'}), Bytes{'A'}, false};
}

HandmadeStream storedStream(const std::string& name, std::uint16_t complement, bool zlibReads) {
    BitWriter w;
    w.put(1, 1);
    w.put(0, 2);
    w.put(0, 5);  // up to the byte boundary
    // LEN 1 then NLEN, which must be LEN's ones' complement 0xFFFE; stored_block_bad_complement
    // breaks that.
    w.put(1, 16);
    w.put(complement, 16);
    // The stored block's single byte.
    w.put('A', 8);
    return {name, zlibWrap(w, Bytes{'A'}), Bytes{'A'}, zlibReads};
}

}  // namespace

std::vector<HandmadeStream> handmadeStreams() {
    const std::vector<std::uint8_t> oneDistance{1};
    const std::vector<std::uint8_t> twoDistances{1, 1};
    // Complete distance codes over 30, 31 and 32 symbols.
    std::vector<std::uint8_t> thirtyDistances(30, 5);
    // Each code is complete: 2/16 + 28/32 = 1, 1/16 + 30/32 = 1, and 32 five-bit codes fill 32/32.
    thirtyDistances[0] = thirtyDistances[1] = 4;
    std::vector<std::uint8_t> thirtyOneDistances(31, 5);
    thirtyOneDistances[0] = 4;
    std::vector<HandmadeStream> streams{
        dynamicStream("dynamic_complete_codes", 258, twoDistances, true, 0, 1, true),
        dynamicStream("dynamic_286_literal_symbols", 286, twoDistances, false, 0, 0, true),
        dynamicStream("dynamic_287_literal_symbols", 287, twoDistances, false, 0, 0, false),
        dynamicStream("dynamic_288_literal_symbols", 288, twoDistances, false, 0, 0, false),
        dynamicStream("dynamic_30_distance_symbols", 257, thirtyDistances, false, 0, 0, true),
        dynamicStream("dynamic_31_distance_symbols", 257, thirtyOneDistances, false, 0, 0, false),
        dynamicStream("dynamic_32_distance_symbols", 257, std::vector<std::uint8_t>(32, 5), false,
                      0, 0, false),
        dynamicStream("single_distance_code_used", 258, oneDistance, true, 0, 1, true),
        dynamicStream("single_distance_code_unused_codeword", 258, oneDistance, true, 1, 1, false),
        dynamicStream("empty_distance_code_literals", 257, {0}, false, 0, 0, true),
        dynamicStream("empty_distance_code_match", 258, {0}, true, 0, 1, false),
        dynamicStream("empty_distance_code_match_no_bits", 258, {0}, true, 0, 0, false),
        fixedStream("fixed_longest_match", 284, 31, 5, 0, 258, true),
        fixedStream("fixed_literal_symbol_286", 286, 0, 0, 0, 3, false),
        fixedStream("fixed_literal_symbol_287", 287, 0, 0, 0, 3, false),
        fixedStream("fixed_distance_symbol_30", 257, 0, 0, 30, 3, false),
        fixedStream("fixed_distance_symbol_31", 257, 0, 0, 31, 3, false),
        fixedStream("fixed_distance_before_start", 257, 0, 0, 1, 3, false),
        storedStream("stored_block", 0xFFFE, true),
        storedStream("stored_block_bad_complement", 0xFEFE, false),
    };

    // End-of-block alone, in one bit: its unused codeword ends the block for a lenient decoder.
    std::vector<std::uint8_t> endOnly(257, 0);
    // 256 is the only literal, with a one-bit code, so its codeword is 0.
    endOnly[256] = 1;
    BitWriter w;
    dynamicHeader(w, 257, 1, kPlainLengthCode, spell(concat(endOnly, {1})));
    // Bit 1 is that code's unused codeword; the stream spells no bytes.
    w.put(1, 1);
    streams.push_back({"end_of_block_only_unused_codeword", zlibWrap(w, {}), {}, false});

    // Code lengths for 'A' (65) and 256, one bit each, written with repeats that go wrong.
    const std::vector<LengthItem> zerosTo65{{18, 54, 7}};
    // 138 + 52 = 190 zeros, covering symbols 66 to 255.
    const std::vector<LengthItem> zerosTo256{{18, 127, 7}, {18, 41, 7}};
    // Symbol 16 repeats the previous length but comes first; its 3 copies and 62 zeros put 'A'
    // back at index 65, and the final 0 is the single distance length, 258 lengths in all.
    std::vector<LengthItem> repeatFirst{{16, 0, 2}};
    repeatFirst.push_back({18, 51, 7});
    repeatFirst.push_back({1});
    repeatFirst.insert(repeatFirst.end(), zerosTo256.begin(), zerosTo256.end());
    repeatFirst.push_back({1});
    repeatFirst.push_back({0});
    streams.push_back(lengthsStream("repeat_before_any_length", repeatFirst));

    // 65 zeros, 1, 190 zeros and 1 fill the 257 literal lengths, leaving only the single distance
    // length for the final repeat.
    std::vector<LengthItem> overflow = zerosTo65;
    overflow.push_back({1});
    overflow.insert(overflow.end(), zerosTo256.begin(), zerosTo256.end());
    overflow.push_back({1});
    overflow.push_back({16, 3, 2});  // six lengths where one is left
    streams.push_back(lengthsStream("repeat_past_the_last_length", overflow));

    // A code-length code of three two-bit codewords: incomplete.
    std::vector<std::uint8_t> threeLengths(19, 0);
    // Three two-bit codes cover only 3/4 of the code space.
    threeLengths[0] = threeLengths[1] = threeLengths[2] = 2;
    BitWriter incomplete;
    // 65 items of symbol 0, each a plain zero length.
    dynamicHeader(incomplete, 257, 1, threeLengths, std::vector<LengthItem>(65, LengthItem{0}));
    streams.push_back(
        {"incomplete_code_length_code", zlibWrap(incomplete, Bytes{'A'}), Bytes{'A'}, false});
    return streams;
}

}  // namespace levelgen
