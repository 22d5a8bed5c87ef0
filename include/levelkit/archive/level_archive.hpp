// The level file: a packed 262-byte header followed by four zlib-format streams.
//
//   offset  width  field
//        0    180  opaqueA       carried byte for byte, never interpreted
//      180      4  opaqueB       "
//      184      3  opaqueC       "
//      187      1  opaqueD       "
//      188     32  opaqueE       "
//      220      2  version       0x203 selects the large layout of the decoded streams
//      222      4  declaredSize  262 + the four compressed sizes
//      226      4  checksum      CRC-32 of the four compressed streams, in order
//      230     32  streams       four StreamEntry values: compressedSize, uncompressedSize
//      262         stream 0, 1, 2, 3, back to back; anything after stream 3 is not part of the
//      level
//
// All integers are little-endian. Nothing in the header is validated on read; the checksum and the
// declared size are recomputed before every write.
//
// Threads: every function here may be called from several threads at once, on different archives,
// or on one archive as long as every call takes it as `const`.
#pragma once

#include <levelkit/base/cxx20.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <levelkit/base/byte_buffer.hpp>
#include <levelkit/base/error.hpp>
#include <levelkit/base/export.hpp>

namespace levelkit {

inline constexpr std::size_t kStreamCount = 4;

inline constexpr std::size_t kOpaqueAOffset = 0;
inline constexpr std::size_t kOpaqueBOffset = 180;
inline constexpr std::size_t kOpaqueCOffset = 184;
inline constexpr std::size_t kOpaqueDOffset = 187;
inline constexpr std::size_t kOpaqueEOffset = 188;
inline constexpr std::size_t kVersionOffset = 220;
inline constexpr std::size_t kDeclaredSizeOffset = 222;
inline constexpr std::size_t kChecksumOffset = 226;
inline constexpr std::size_t kStreamTableOffset = 230;
inline constexpr std::size_t kStreamEntrySize = 8;
inline constexpr std::size_t kHeaderSize = 262;
static_assert(kStreamTableOffset + kStreamCount * kStreamEntrySize == kHeaderSize);

struct StreamEntry {
    std::uint32_t compressedSize = 0;    // the stream's length in the file
    std::uint32_t uncompressedSize = 0;  // the length it decodes to, as far as is known
};

// A level as it stands in its file: the header fields and the compressed streams.
struct LevelArchive {
    std::array<std::uint8_t, kOpaqueBOffset - kOpaqueAOffset> opaqueA{};
    std::array<std::uint8_t, kOpaqueCOffset - kOpaqueBOffset> opaqueB{};
    std::array<std::uint8_t, kOpaqueDOffset - kOpaqueCOffset> opaqueC{};
    std::uint8_t opaqueD = 0;
    std::array<std::uint8_t, kVersionOffset - kOpaqueEOffset> opaqueE{};
    std::uint16_t version = 0;
    std::uint32_t declaredSize = 0;
    std::uint32_t checksum = 0;
    std::array<StreamEntry, kStreamCount> streams{};
    // Compressed bytes of each stream; each holds exactly its entry's compressedSize bytes. Empty
    // once released.
    std::array<std::optional<ByteBuffer>, kStreamCount> streamData;
};

// The header fields of `header`, which must hold at least kHeaderSize bytes (Misuse otherwise);
// no stream is held. Nothing is validated.
LEVELKIT_EXPORT Result<LevelArchive> parseLevelHeader(std::span<const std::uint8_t> header);

// The bytes a level file of this header needs: the header and the compressed sizes it records.
LEVELKIT_EXPORT std::uint64_t recordedLevelLength(const LevelArchive& archive);

// Parses a whole level file held in memory; bytes after stream 3 are ignored. `name` is the path
// an error names (empty for a level that is no file). Fails with ShortFile, `actual` the bytes
// held and `expected` the bytes its header and streams need, when `file` is shorter than its
// header or the streams it records, and with OutOfMemory; the step is ReadingFile.
LEVELKIT_EXPORT Result<LevelArchive> parseLevel(std::span<const std::uint8_t> file,
                                                std::string_view name = {});

// The header as it stands in memory, in file layout.
LEVELKIT_EXPORT std::array<std::uint8_t, kHeaderSize> encodeHeader(const LevelArchive& archive);

// The whole level file: the header exactly as it stands in memory and the four streams. Misuse
// when a stream is not held or does not hold its entry's compressedSize bytes.
LEVELKIT_EXPORT Result<std::vector<std::uint8_t>> serializeLevel(const LevelArchive& archive);

// Misuse when a stream is not held or its bytes disagree with its entry; what serializeLevel and
// every writer check first.
LEVELKIT_EXPORT Status checkStreamsHeld(const LevelArchive& archive);

// The CRC-32 of the four compressed streams in order (streams not held count as empty), and
// 262 + the four compressed sizes: what a write stores as checksum and declared size.
LEVELKIT_EXPORT std::uint32_t computeChecksum(const LevelArchive& archive);
LEVELKIT_EXPORT std::uint32_t computeDeclaredSize(const LevelArchive& archive);
LEVELKIT_EXPORT void updateChecksum(LevelArchive& archive);
LEVELKIT_EXPORT void updateDeclaredSize(LevelArchive& archive);

// Compression levels as zlib counts them: 0 stores the bytes as they are, 1 is the fastest, 9 the
// smallest. The default, 9, is what the levelkit command writes: the same decoded bytes then give
// the same file every time, whichever program saved them.
inline constexpr int kMinCompressionLevel = 0;
inline constexpr int kMaxCompressionLevel = 9;
inline constexpr int kDefaultCompressionLevel = kMaxCompressionLevel;

// Replaces stream `n` (0 to 3) with a fresh compression of `data` at `compressionLevel`; its
// uncompressedSize becomes the size of `data`. Fails at the step Compressing, leaving the slot as
// it was, with Misuse on a stream outside 0 to 3 or a level outside 0 to 9, with EmptyInput on
// empty data or data over 4 GiB
// (`actual` its size), with CompressFailed or with OutOfMemory.
LEVELKIT_EXPORT Status compressStream(LevelArchive& archive, int n,
                                      std::span<const std::uint8_t> data,
                                      int compressionLevel = kDefaultCompressionLevel);

// Decodes stream `n` (0 to 3) into a new buffer, as zlib's one-shot decoder does with a buffer of
// the recorded uncompressedSize. Fails with Misuse on a stream outside 0 to 3 or not held, with
// StreamCorrupt when the stream is damaged or truncated, StreamOverrun when it decodes to more than
// its recorded size (`expected`), OutOfMemory; each at the step DecodingStream. A stream that
// decodes to less than its recorded size gives the bytes it holds. The archive does not change.
LEVELKIT_EXPORT Result<ByteBuffer> decompressStream(const LevelArchive& archive, int n);

// Frees the four compressed buffers; calling it again frees nothing.
LEVELKIT_EXPORT void releaseStreams(LevelArchive& archive);

}  // namespace levelkit
