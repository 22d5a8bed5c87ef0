/*
 * Reads and writes a level file: a fixed-size header followed by each stream's compressed bytes,
 * back to back in table order. The header is handled by transferHeader, which serves both the
 * ByteReader used for parsing and the ByteWriter used for encoding, so the two directions share
 * one layout. compressStream and decompressStream move single streams through stream_codec.
 * compressStream updates a stream's sizes and bytes but leaves the checksum and declared size as
 * they were. Callers run updateChecksum and updateDeclaredSize before serializeLevel, which writes
 * the header fields exactly as they stand.
 */
#include <levelkit/archive/level_archive.hpp>

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "archive/bytes.hpp"
#include "archive/level_errors.hpp"
#include "archive/stream_codec.hpp"
#include "base/byte_buffer_access.hpp"
#include "base/errors.hpp"

namespace levelkit {
namespace {

// The header layout, once for both directions.
template <class Io, class Archive>
void transferHeader(Io& io, Archive& archive) {
    transfer(io, kOpaqueAOffset, archive.opaqueA);
    transfer(io, kOpaqueBOffset, archive.opaqueB);
    transfer(io, kOpaqueCOffset, archive.opaqueC);
    transfer(io, kOpaqueDOffset, archive.opaqueD);
    transfer(io, kOpaqueEOffset, archive.opaqueE);
    transfer(io, kVersionOffset, archive.version);
    transfer(io, kDeclaredSizeOffset, archive.declaredSize);
    transfer(io, kChecksumOffset, archive.checksum);
    // Each stream entry sits kStreamEntrySize bytes after the previous one and holds the
    // compressed size, with the uncompressed size 4 bytes later.
    for (std::size_t i = 0; i < kStreamCount; ++i) {
        const std::size_t entry = kStreamTableOffset + i * kStreamEntrySize;
        transfer(io, entry, archive.streams[i].compressedSize);
        transfer(io, entry + 4, archive.streams[i].uncompressedSize);
    }
}

// A stream number given to the public interface: misuse outside 0 to 3.
Status checkStreamNumber(int n, ErrorStep step) {
    if (n < 0 || static_cast<std::size_t>(n) >= kStreamCount) {
        return badArgument(step, -1, "n", n, 0, static_cast<std::int64_t>(kStreamCount) - 1);
    }
    return {};
}

Error uncompressError(ErrorKind kind, int slot) {
    return Error{.kind = kind, .step = ErrorStep::DecodingStream, .stream = slot};
}

Error compressError(ErrorKind kind, int slot) {
    return Error{.kind = kind, .step = ErrorStep::Compressing, .stream = slot};
}

}  // namespace

Error shortLevelError(std::string_view name, std::uint64_t length, std::uint64_t needed) {
    return Error{.kind = ErrorKind::ShortFile,
                 .path = std::string(name),
                 .expected = needed,
                 .actual = length};
}

// A short span is reported as Misuse rather than ShortFile, because parseLevel checks the length
// first and reports ShortFile with the file's name.
Result<LevelArchive> parseLevelHeader(std::span<const std::uint8_t> header) {
    if (header.size() < kHeaderSize) {
        return Error{.kind = ErrorKind::Misuse, .expected = kHeaderSize, .actual = header.size()};
    }
    LevelArchive archive;
    ByteReader reader{header.first(kHeaderSize)};
    transferHeader(reader, archive);
    return archive;
}

std::uint64_t recordedLevelLength(const LevelArchive& archive) {
    // Summed in 64 bits, so adding 32-bit compressed sizes to the header size does not wrap.
    std::uint64_t needed = kHeaderSize;
    for (const StreamEntry& entry : archive.streams) {
        needed += entry.compressedSize;
    }
    return needed;
}

Result<LevelArchive> parseLevel(std::span<const std::uint8_t> file, std::string_view name) {
    if (file.size() < kHeaderSize) {
        return shortLevelError(name, file.size(), kHeaderSize);
    }
    // The length check above means parseLevelHeader returns an archive here, so *parsed holds a
    // value.
    Result<LevelArchive> parsed = parseLevelHeader(file);
    LevelArchive& archive = *parsed;
    const std::uint64_t needed = recordedLevelLength(archive);
    // Bytes beyond the header and the recorded streams are accepted and ignored.
    if (file.size() < needed) {
        return shortLevelError(name, file.size(), needed);
    }
    return guardMemory(
        [&]() -> Result<LevelArchive> {
            // Stream data starts right after the header, and offset advances by each recorded
            // compressed size, in the same order the table lists them.
            std::size_t offset = kHeaderSize;
            for (std::size_t i = 0; i < kStreamCount; ++i) {
                const std::size_t size = archive.streams[i].compressedSize;
                ByteBuffer data = detail::ByteBufferAccess::uninitialised(size);
                // For an empty stream, memcpy is skipped and is never handed the empty buffer's
                // pointer.
                if (size != 0) {
                    std::memcpy(data.data(), file.data() + offset, size);
                }
                archive.streamData[i] = std::move(data);
                offset += size;
            }
            return std::move(archive);
        },
        [&] {
            return Error{
                .kind = ErrorKind::OutOfMemory, .path = std::string(name), .systemError = ENOMEM};
        });
}

std::array<std::uint8_t, kHeaderSize> encodeHeader(const LevelArchive& archive) {
    // The array starts zero-filled, so any header bytes transferHeader does not touch are written
    // as zeros.
    std::array<std::uint8_t, kHeaderSize> header{};
    ByteWriter writer{header};
    transferHeader(writer, archive);
    return header;
}

Status checkStreamsHeld(const LevelArchive& archive) {
    // Every slot must hold bytes whose length equals its recorded compressedSize, or the written
    // file would disagree with its own table. The first slot that fails is the one reported.
    for (std::size_t i = 0; i < kStreamCount; ++i) {
        const std::optional<ByteBuffer>& data = archive.streamData[i];
        if (!data) {
            return Error{.kind = ErrorKind::Misuse,
                         .step = ErrorStep::Writing,
                         .stream = static_cast<int>(i)};
        }
        if (data->size() != archive.streams[i].compressedSize) {
            return Error{.kind = ErrorKind::Misuse,
                         .step = ErrorStep::Writing,
                         .stream = static_cast<int>(i),
                         .expected = archive.streams[i].compressedSize,
                         .actual = data->size()};
        }
    }
    return {};
}

Result<std::vector<std::uint8_t>> serializeLevel(const LevelArchive& archive) {
    if (Status held = checkStreamsHeld(archive); !held) {
        return std::move(held).error();
    }
    return guardMemory(
        [&]() -> Result<std::vector<std::uint8_t>> {
            // The header comes from the archive's fields as they stand; checksum and declaredSize
            // are not recomputed here.
            const std::array<std::uint8_t, kHeaderSize> header = encodeHeader(archive);
            std::vector<std::uint8_t> file;
            // Once checkStreamsHeld has passed, recordedLevelLength equals the final file length,
            // so the vector needs only one allocation.
            file.reserve(static_cast<std::size_t>(recordedLevelLength(archive)));
            file.insert(file.end(), header.begin(), header.end());
            for (const std::optional<ByteBuffer>& data : archive.streamData) {
                // checkStreamsHeld has already made sure every slot holds data.
                file.insert(file.end(), data->begin(), data->end());
            }
            return file;
        },
        ErrorStep::Writing);
}

std::uint32_t computeChecksum(const LevelArchive& archive) {
    // The CRC covers only the compressed stream bytes, concatenated in slot order; the header is
    // excluded. Absent slots add nothing.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (const std::optional<ByteBuffer>& data : archive.streamData) {
        // crc32 restarts from 0 when handed a null buffer, so an empty stream is skipped.
        if (data && !data->empty()) {
            crc = crc32(crc, data->data(), static_cast<uInt>(data->size()));
        }
    }
    return static_cast<std::uint32_t>(crc);
}

std::uint32_t computeDeclaredSize(const LevelArchive& archive) {
    // The same total as recordedLevelLength, header plus compressed sizes, computed in the
    // header's 32-bit width.
    std::uint32_t size = kHeaderSize;
    for (const StreamEntry& entry : archive.streams) {
        size += entry.compressedSize;
    }
    return size;
}

void updateChecksum(LevelArchive& archive) {
    archive.checksum = computeChecksum(archive);
}

void updateDeclaredSize(LevelArchive& archive) {
    archive.declaredSize = computeDeclaredSize(archive);
}

Status checkCompressionLevel(int compressionLevel) {
    if (compressionLevel < kMinCompressionLevel || compressionLevel > kMaxCompressionLevel) {
        return badArgument(ErrorStep::Compressing, -1, "compressionLevel", compressionLevel,
                           kMinCompressionLevel, kMaxCompressionLevel);
    }
    return {};
}

Status compressStream(LevelArchive& archive, int n, std::span<const std::uint8_t> data,
                      int compressionLevel) {
    // The stream number, the level and the input are all checked before anything is written, so a
    // rejected call leaves the archive unchanged.
    if (Status valid = checkStreamNumber(n, ErrorStep::Compressing); !valid) {
        return valid;
    }
    if (Status valid = checkCompressionLevel(compressionLevel); !valid) {
        return valid;
    }
    const int slot = n;
    // Both an empty input and one longer than a 32-bit size can record are reported as EmptyInput,
    // with the actual length given. For example, 0 bytes gives actual = 0.
    if (data.empty() || data.size() > std::numeric_limits<std::uint32_t>::max()) {
        return Error{.kind = ErrorKind::EmptyInput,
                     .step = ErrorStep::Compressing,
                     .stream = slot,
                     .actual = data.size()};
    }
    return guardMemory(
        [&]() -> Status {
            std::optional<ByteBuffer> compressed = deflateStream(data, compressionLevel);
            if (!compressed) {
                return compressError(ErrorKind::CompressFailed, slot);
            }
            // Sizes and bytes change together, so checkStreamsHeld still holds for this slot
            // afterwards. The checksum and declared size are left unchanged.
            archive.streams[slot].compressedSize = static_cast<std::uint32_t>(compressed->size());
            archive.streams[slot].uncompressedSize = static_cast<std::uint32_t>(data.size());
            archive.streamData[slot] = std::move(compressed);
            return {};
        },
        [&] { return compressError(ErrorKind::OutOfMemory, slot); });
}

Result<ByteBuffer> decompressStream(const LevelArchive& archive, int n) {
    if (Status valid = checkStreamNumber(n, ErrorStep::DecodingStream); !valid) {
        return std::move(valid).error();
    }
    const int slot = n;
    if (!archive.streamData[slot]) {
        return uncompressError(ErrorKind::Misuse, slot);
    }
    return guardMemory(
        [&]() -> Result<ByteBuffer> {
            ByteBuffer decoded;
            // The recorded uncompressedSize caps the output. A stream that would produce more
            // comes back as Overrun, reported with the cap as expected; anything else that is not
            // Decoded ends as StreamCorrupt.
            switch (inflateStream(*archive.streamData[slot], archive.streams[slot].uncompressedSize,
                                  decoded)) {
                case InflateOutcome::Decoded:
                    return decoded;
                case InflateOutcome::Overrun: {
                    Error error = uncompressError(ErrorKind::StreamOverrun, slot);
                    error.expected = archive.streams[slot].uncompressedSize;
                    return error;
                }
                case InflateOutcome::Corrupt:
                    // The break falls through to the StreamCorrupt return after the switch.
                    break;
            }
            return uncompressError(ErrorKind::StreamCorrupt, slot);
        },
        [&] { return uncompressError(ErrorKind::OutOfMemory, slot); });
}

void releaseStreams(LevelArchive& archive) {
    // Only the bytes are dropped; the table's sizes stay. serializeLevel therefore reports Misuse
    // until every slot is filled again.
    for (std::optional<ByteBuffer>& data : archive.streamData) {
        data.reset();
    }
}

}  // namespace levelkit
