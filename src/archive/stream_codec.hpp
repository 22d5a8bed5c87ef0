// The zlib-format codec of level streams.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <levelkit/base/byte_buffer.hpp>

namespace levelkit {

enum class InflateOutcome {
    Decoded,  // `out` holds the decoded bytes
    Corrupt,  // the stream is damaged or ends early
    Overrun,  // the stream decodes past `expectedSize`
};

// Decodes one zlib-format stream exactly as zlib's one-shot `uncompress` does with a buffer of
// `expectedSize` bytes: it succeeds when the stream ends within `expectedSize` decoded bytes
// (within one byte when `expectedSize` is 0, the result then being empty); bytes after its end are
// ignored. On success `out` holds the bytes decoded, never more than `expectedSize`.
//
// `expectedSize` comes from a level header and may lie: it caps the output but is never allocated
// on its word alone. Memory grows with the bytes actually decoded, within what the input could
// possibly expand to, and the result is never copied to trim it. Throws std::bad_alloc.
//
// `path`, when given, receives which decoder's result was kept, so that a test can pin that what
// compressors write takes the fast one: a change that loses it would otherwise pass unseen, every
// result being the same.
enum class InflatePath { Fast, Reference };
InflateOutcome inflateStream(std::span<const std::uint8_t> compressed, std::uint32_t expectedSize,
                             ByteBuffer& out, InflatePath* path = nullptr);

// Compresses `data` into a zlib-format stream at `compressionLevel` (0 to 9, as zlib counts them);
// no result when the compressor fails. Throws std::bad_alloc.
std::optional<ByteBuffer> deflateStream(std::span<const std::uint8_t> data, int compressionLevel);

// The CRC-32 of `data` (the one zlib computes), by the fastest code the build has.
std::uint32_t crc32Of(std::span<const std::uint8_t> data);

}  // namespace levelkit
