#include "archive/stream_codec.hpp"

#include <zlib.h>
#ifdef LEVELKIT_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "archive/deflate_blocks.hpp"
#include "base/byte_buffer_access.hpp"

namespace levelkit {
namespace {

using detail::ByteBufferAccess;

// Deflate cannot expand a byte of input into more than 1032 bytes of output (a 258-byte match
// coded in two bits), so no honest stream decodes past this bound.
constexpr std::uint64_t kMaxInflateRatio = 1032;
constexpr std::uint64_t kInflateSlack = 64 * 1024;
// The fast decoder and the walk that vouches for its result cost less than zlib alone once each
// compressed byte expands into more than about two: on event maps with 30%, 45% and 60% of their
// cells used, which expand 2.85, 2.05 and 1.63 times, they take 0.81, 1.02 and 1.15 times zlib's
// time (the decodeStream micro-benchmarks). The line is drawn a little above, at two and a half.
constexpr std::uint64_t kFastDecoderMinExpansion = 5;  // in halves

std::uint64_t plausibleSize(std::span<const std::uint8_t> compressed) {
    return compressed.size() * kMaxInflateRatio + kInflateSlack;
}

struct InflateSession {
    z_stream stream{};
    bool open = false;
    InflateSession() { open = inflateInit(&stream) == Z_OK; }
    ~InflateSession() {
        if (open) {
            inflateEnd(&stream);
        }
    }
    InflateSession(const InflateSession&) = delete;
    InflateSession& operator=(const InflateSession&) = delete;
};

// The reference decoder. The buffer grows with the output actually produced, up to `capacity`.
InflateOutcome inflateWithZlib(std::span<const std::uint8_t> compressed, std::uint64_t capacity,
                               ByteBuffer& result) {
    static_assert(sizeof(uInt) >= sizeof(std::uint32_t));
    if (compressed.size() > std::numeric_limits<uInt>::max()) {
        return InflateOutcome::Corrupt;
    }
    InflateSession session;
    if (!session.open) {
        throw std::bad_alloc();  // inflateInit fails only for want of memory
    }
    z_stream& zs = session.stream;
    // zlib takes a non-const input pointer but never writes through it.
    zs.next_in = const_cast<Bytef*>(compressed.data());
    zs.avail_in = static_cast<uInt>(compressed.size());

    ByteBuffer out = ByteBufferAccess::uninitialised(
        static_cast<std::size_t>(std::min(capacity, plausibleSize(compressed))));
    int status = Z_OK;
    do {
        const std::size_t produced = static_cast<std::size_t>(zs.total_out);
        if (produced == out.size() && out.size() < capacity) {
            const std::uint64_t grown = std::max<std::uint64_t>(out.size() * 2, 64 * 1024);
            ByteBufferAccess::grow(out, static_cast<std::size_t>(std::min(grown, capacity)));
        }
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(out.size() - produced);
        status = inflate(&zs, Z_NO_FLUSH);
    } while (status == Z_OK);

    // Z_BUF_ERROR here means no progress: the output is full, or the input ended early. With the
    // output full it can be either (a stream cut in its checksum has all its bytes out), so one
    // more byte of room tells: only a stream that goes on produces it.
    if (status != Z_STREAM_END) {
        if (status != Z_BUF_ERROR || zs.total_out != capacity) {
            return InflateOutcome::Corrupt;
        }
        std::uint8_t beyond = 0;
        zs.next_out = &beyond;
        zs.avail_out = 1;
        inflate(&zs, Z_NO_FLUSH);
        return zs.avail_out == 0 ? InflateOutcome::Overrun : InflateOutcome::Corrupt;
    }
    ByteBufferAccess::truncate(out, static_cast<std::size_t>(zs.total_out));
    result = std::move(out);
    return InflateOutcome::Decoded;
}

#ifdef LEVELKIT_HAVE_LIBDEFLATE
struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const noexcept { libdeflate_free_decompressor(d); }
};

// The fast decoder, into a buffer of at most `capacity` bytes that it fills in one go. Its pages
// cost memory only as far as the output reaches. No result when it fails for any reason,
// including a buffer too small: the reference decoder then has the last word.
std::optional<ByteBuffer> inflateWithLibdeflate(std::span<const std::uint8_t> compressed,
                                                std::uint64_t capacity) {
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) {
        throw std::bad_alloc();
    }
    ByteBuffer out = ByteBufferAccess::uninitialised(
        static_cast<std::size_t>(std::min(capacity, plausibleSize(compressed))));
    std::size_t consumed = 0;  // asking for it lets bytes follow the stream
    std::size_t produced = 0;
    if (libdeflate_zlib_decompress_ex(decompressor.get(), compressed.data(), compressed.size(),
                                      out.data(), out.size(), &consumed,
                                      &produced) != LIBDEFLATE_SUCCESS) {
        return std::nullopt;
    }
    ByteBufferAccess::truncate(out, produced);
    return out;
}
#else
std::optional<ByteBuffer> inflateWithLibdeflate(std::span<const std::uint8_t>, std::uint64_t) {
    return std::nullopt;
}
#endif

}  // namespace

InflateOutcome inflateStream(std::span<const std::uint8_t> compressed, std::uint32_t expectedSize,
                             ByteBuffer& out, InflatePath* path) {
    // Told to expect nothing, zlib's one-shot decoder still lends itself one byte of room and
    // then reports an empty result; levels recorded that way must read the same here.
    const std::uint64_t capacity = std::max<std::uint64_t>(expectedSize, 1);
    // The fast decoder reads some malformed block headers that zlib refuses; it is trusted only
    // with streams that have none, and only when it succeeds. Telling costs a walk over the
    // compressed symbols, which pays only where each compressed byte expands into several.
    std::optional<ByteBuffer> fast;
    if (capacity * 2 >= compressed.size() * kFastDecoderMinExpansion) {
        fast = inflateWithLibdeflate(compressed, capacity);
    }
    InflateOutcome outcome = InflateOutcome::Decoded;
    const bool trusted = fast && hasUnambiguousBlocks(compressed);
    if (trusted) {
        out = std::move(*fast);
    } else {
        fast.reset();  // never two decoded buffers at once
        outcome = inflateWithZlib(compressed, capacity, out);
    }
    if (path != nullptr) {
        *path = trusted ? InflatePath::Fast : InflatePath::Reference;
    }
    if (outcome == InflateOutcome::Decoded && expectedSize == 0) {
        ByteBufferAccess::truncate(out, 0);
    }
    return outcome;
}

std::optional<ByteBuffer> deflateStream(std::span<const std::uint8_t> data, int compressionLevel) {
    if (data.size() > std::numeric_limits<uLong>::max()) {
        return std::nullopt;
    }
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    ByteBuffer out = ByteBufferAccess::uninitialised(length);
    const int status = compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()),
                                 compressionLevel);
    if (status == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    if (status != Z_OK) {
        return std::nullopt;
    }
    ByteBufferAccess::truncate(out, length);
    return out;
}

std::uint32_t crc32Of(std::span<const std::uint8_t> data) {
#ifdef LEVELKIT_HAVE_LIBDEFLATE
    return libdeflate_crc32(0, data.data(), data.size());
#else
    return static_cast<std::uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), data.data(), data.size()));
#endif
}

}  // namespace levelkit
