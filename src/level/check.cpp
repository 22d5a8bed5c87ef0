/*
 * Checks a level file's structure and records every problem it finds instead of stopping at the
 * first. Checker works in a fixed order: the file's length against the header, where each stream
 * lies, the declared size and checksum, and the decoded-size limit. It then decodes streams 0 to
 * 3, reading stream 0's layout fields, counting event cells and measuring the tile dictionary as
 * each stream decodes. Its tooLarge_ flag, set by the limit check, stops every decode. checkLevel
 * checks bytes already in memory. checkLevelFile reads through readLevelBytes, which takes only as
 * much of the file as the header records, plus a length, and hands the result to checkBytes.
 * problemMessage turns each Problem's stored values into a sentence.
 */
#include <levelkit/level/check.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include <levelkit/content/event_map.hpp>
#include <levelkit/content/level_info.hpp>

#include "archive/bytes.hpp"
#include "archive/stream_codec.hpp"
#include "base/byte_buffer_access.hpp"
#include "base/errors.hpp"
#include "level/decoded_limit.hpp"
#include "support/files.hpp"
#include "support/format.hpp"

namespace levelkit {
namespace {

// True when stream `n`'s bit is set in a CheckOptions mask such as keepDecoded or keepCompressed.
bool kept(unsigned bits, int n) {
    return (bits & streamBit(n)) != 0;
}

// One check over `bytes`, the first bytes of a file of `fileSize` bytes: at least its header and
// streams as far as the file holds them (bytes after stream 3 need not be there).
class Checker {
public:
    // Only the file size is set here; run fills in the rest. The byte span and the options are
    // borrowed, not copied, so both must outlive the Checker.
    Checker(std::span<const std::uint8_t> bytes, std::uint64_t fileSize,
            const CheckOptions& options)
        : bytes_(bytes), options_(options) {
        check_.fileSize = fileSize;
    }

    LevelCheck run() {
        // A file shorter than its header yields HeaderShort alone, with no archive and no stream
        // facts, since nothing after that point can be parsed.
        if (check_.fileSize < kHeaderSize) {
            add({ProblemKind::HeaderShort, -1, check_.fileSize, kHeaderSize, check_.fileSize});
            return std::move(check_);
        }
        LevelArchive archive = *parseLevelHeader(bytes_.first(kHeaderSize));
        // Order matters. checkLength sets each stream's offset and presence, which
        // checkHeaderFields, decode and compressed all read. checkDecodedLimit sets tooLarge_
        // before the first decode.
        checkLength(archive);
        checkHeaderFields(archive);
        checkDecodedLimit(archive);
        // Stream 0 is checked before stream 1 because checkEvents needs the event map's width and
        // height from stream 0. If stream 0 fails, no eventMap exists and stream 1 is only
        // decoded.
        std::optional<ByteBuffer> info = decode(archive, 0);
        if (info) {
            checkInfo(archive, *info);
        }
        keep(0, std::move(info));
        std::optional<ByteBuffer> events = decode(archive, 1);
        if (events) {
            checkEvents(*events);
        }
        keep(1, std::move(events));
        std::optional<ByteBuffer> dictionary = decode(archive, 2);
        if (dictionary) {
            checkDictionary(*dictionary);
        }
        keep(2, std::move(dictionary));
        // Stream 3 is decoded only for its problems and its size; nothing in it is read.
        keep(3, decode(archive, 3));
        // bytes_ is borrowed, so compressed bytes are copied into the archive, only for streams
        // the keepCompressed mask names and the file holds whole.
        for (int n = 0; n < static_cast<int>(kStreamCount); ++n) {
            if (kept(options_.keepCompressed, n) && stream(n).present) {
                ByteBuffer copy =
                    detail::ByteBufferAccess::uninitialised(compressed(archive, n).size());
                std::ranges::copy(compressed(archive, n), copy.begin());
                archive.streamData[static_cast<std::size_t>(n)] = std::move(copy);
            }
        }
        // The archive joins the result last, after the kept compressed copies are in its
        // streamData.
        check_.archive = std::move(archive);
        return std::move(check_);
    }

private:
    void add(const Problem& problem) { check_.problems.push_back(problem); }

    StreamCheck& stream(int n) { return check_.streams[static_cast<std::size_t>(n)]; }

    // A view into bytes_ at the stream's offset. It is valid only when stream(n).present is true,
    // which both callers test first.
    std::span<const std::uint8_t> compressed(const LevelArchive& archive, int n) {
        return bytes_.subspan(static_cast<std::size_t>(stream(n).offset),
                              archive.streams[static_cast<std::size_t>(n)].compressedSize);
    }

    // Where each stream lies, and whether the file is as long as its header says.
    void checkLength(const LevelArchive& archive) {
        // Streams follow the header back to back. For example, compressed sizes 10, 20, 0 and 5
        // give offsets kHeaderSize, +10, +30 and +30, and needed becomes kHeaderSize + 35.
        std::uint64_t offset = kHeaderSize;
        for (int n = 0; n < static_cast<int>(kStreamCount); ++n) {
            const std::uint64_t size = archive.streams[static_cast<std::size_t>(n)].compressedSize;
            stream(n).offset = offset;
            // A stream is present only when it ends within both the file's length and the bytes
            // actually held. Offsets only grow, so once one stream falls short, every later stream
            // does too.
            stream(n).present =
                offset + size <= std::min<std::uint64_t>(check_.fileSize, bytes_.size());
            offset += size;
        }
        const std::uint64_t needed = offset;
        // TrailingBytes stores needed as both its offset and its expected value, and the file size
        // as its actual value, so the message can subtract to count the extra bytes.
        if (check_.fileSize < needed) {
            add({ProblemKind::Truncated, -1, check_.fileSize, needed, check_.fileSize});
        } else if (check_.fileSize > needed) {
            add({ProblemKind::TrailingBytes, -1, needed, needed, check_.fileSize});
        }
    }

    // The declared size and the checksum, which every save recomputes.
    void checkHeaderFields(const LevelArchive& archive) {
        // The declared size comes from the header alone, so it is checked even when streams are
        // missing.
        const std::uint32_t declared = computeDeclaredSize(archive);
        check_.computedDeclaredSize = declared;
        if (archive.declaredSize != declared) {
            add({ProblemKind::DeclaredSizeMismatch, -1, kDeclaredSizeOffset, declared,
                 archive.declaredSize});
        }
        // The checksum needs every stream's bytes, so a file missing any stream leaves
        // computedChecksum unset.
        const bool whole = std::ranges::all_of(check_.streams, &StreamCheck::present);
        if (!whole) {
            return;
        }
        // The streams lie back to back, so their CRC-32 is that of one run of bytes.
        const std::uint64_t end = stream(3).offset + archive.streams[3].compressedSize;
        const std::uint32_t checksum =
            crc32Of(bytes_.subspan(kHeaderSize, static_cast<std::size_t>(end - kHeaderSize)));
        check_.computedChecksum = checksum;
        if (archive.checksum != checksum) {
            add({ProblemKind::ChecksumMismatch, -1, kChecksumOffset, checksum, archive.checksum});
        }
    }

    void checkDecodedLimit(const LevelArchive& archive) {
        const DecodedClaim claim = decodedClaim(archive, options_.maxDecodedBytes);
        // overStream names a stream over the limit, or is negative when none is. Once the flag is
        // set, decode skips every stream, so no oversized buffer is ever allocated.
        tooLarge_ = claim.overStream >= 0;
        if (tooLarge_) {
            add({ProblemKind::TooLarge, claim.overStream, std::nullopt, options_.maxDecodedBytes,
                 claim.recorded});
        }
    }

    // Stream `n` decoded, when the file holds it whole and it decodes; its size is recorded and
    // whatever goes wrong is a problem.
    std::optional<ByteBuffer> decode(const LevelArchive& archive, int n) {
        StreamCheck& facts = stream(n);
        // An absent stream, or any stream when the limit is exceeded, is not tried, so decodeTried
        // stays false and the report reads "unknown".
        if (!facts.present || tooLarge_) {
            return std::nullopt;
        }
        const std::uint32_t recorded =
            archive.streams[static_cast<std::size_t>(n)].uncompressedSize;
        // decodeTried is set before inflating, so a failure below shows as "does not decode"
        // rather than unknown.
        facts.decodeTried = true;
        ByteBuffer decoded;
        InflateOutcome outcome = InflateOutcome::Corrupt;
        // Running out of memory in one stream's decode becomes that stream's OutOfMemory problem,
        // and the other streams are still checked. Allocation failures elsewhere are left to
        // guardMemory in checkBytes.
        try {
            outcome = inflateStream(compressed(archive, n), recorded, decoded);
        } catch (const std::bad_alloc&) {
            add({ProblemKind::OutOfMemory, n, facts.offset, recorded, std::nullopt});
            return std::nullopt;
        }
        switch (outcome) {
            case InflateOutcome::Corrupt:
                add({ProblemKind::StreamCorrupt, n, facts.offset, std::nullopt, std::nullopt});
                return std::nullopt;
            case InflateOutcome::Overrun:
                add({ProblemKind::StreamOverrun, n, facts.offset, recorded, std::nullopt});
                return std::nullopt;
            case InflateOutcome::Decoded:
                break;
        }
        // A short decode still records its size and returns its bytes, so the stream's own checks
        // still run on what it holds.
        facts.decodedSize = decoded.size();
        if (decoded.size() != recorded) {
            add({ProblemKind::StreamShort, n, facts.offset, recorded, decoded.size()});
        }
        return decoded;
    }

    // Decoded bytes are dropped here unless the keepDecoded mask names this stream.
    void keep(int n, std::optional<ByteBuffer> decoded) {
        if (decoded && kept(options_.keepDecoded, n)) {
            stream(n).decoded = std::move(decoded);
        }
    }

    // Stream 0: the animation count and the event map's size, read where the layout puts them.
    void checkInfo(const LevelArchive& archive, const ByteBuffer& decoded) {
        // The layout depends on the version. A stream 0 too short for it leaves animations and
        // eventMap unset, which also turns checkEvents into a no-op.
        const Layout& layout = layoutFor(archive.version);
        if (decoded.size() < layout.infoSize) {
            add({ProblemKind::InfoTooShort, 0, stream(0).offset, layout.infoSize, decoded.size()});
            return;
        }
        ByteReader reader{decoded};
        check_.animations = loadLE<std::uint16_t>(reader, kAnimCountOffset);
        EventMapCheck& map = check_.eventMap.emplace();
        // Width and height are read from the event layer's slot in per-layer arrays of 4-byte
        // values.
        map.width = loadLE<std::uint32_t>(reader, kLayerWidthOffset + 4 * kEventLayer);
        map.height = loadLE<std::uint32_t>(reader, kLayerHeightOffset + 4 * kEventLayer);
    }

    // Stream 1: its cells, counted as the statistics report counts them.
    void checkEvents(const ByteBuffer& decoded) {
        if (!check_.eventMap) {
            return;
        }
        EventMapCheck& map = *check_.eventMap;
        // The view fails when the decoded bytes are fewer than the width and height need, and the
        // problem records that needed size.
        const Result<EventMapView> view = makeEventMapView(decoded, map.width, map.height);
        if (!view) {
            add({ProblemKind::EventMapTooShort, 1, stream(1).offset,
                 eventMapSize(map.width, map.height), decoded.size()});
            return;
        }
        // countEvents fails only on a view that does not hold its cells, which this one does.
        if (Result<EventUsage> usage = countEvents(*view)) {
            map.usage = *usage;
            // usedCells is the sum of every per-type count.
            for (const std::uint32_t count : map.usage->typeCount) {
                map.usedCells += count;
            }
        }
    }

    // Stream 2: whole entries, and a tail that nothing reads and a save drops.
    void checkDictionary(const ByteBuffer& decoded) {
        // For example, 9 decoded bytes with a 4-byte entry give whole = 8 and 2 entries, and
        // DictionaryTail records 8 against 9: a one-byte tail.
        const std::size_t whole = decoded.size() / kDictionaryEntrySize * kDictionaryEntrySize;
        check_.dictionaryEntries = decoded.size() / kDictionaryEntrySize;
        if (whole != decoded.size()) {
            add({ProblemKind::DictionaryTail, 2, stream(2).offset, whole, decoded.size()});
        }
    }

    std::span<const std::uint8_t> bytes_;
    const CheckOptions& options_;
    LevelCheck check_;
    bool tooLarge_ = false;
};

Result<LevelCheck> checkBytes(std::span<const std::uint8_t> bytes, std::uint64_t fileSize,
                              const CheckOptions& options) {
    // guardMemory turns an allocation failure anywhere in the check into an error tagged with the
    // checking step.
    return guardMemory(
        [&]() -> Result<LevelCheck> { return Checker(bytes, fileSize, options).run(); },
        ErrorStep::Checking);
}

Error fileError(ErrorKind kind, const std::string& path, int error) {
    return Error{.kind = kind, .path = path, .systemError = error};
}

// Appends what `file` gives to `out` until it holds `limit` bytes or the file ends; false on a read
// error. `out` grows with the bytes actually read, from `expected` (a regular file's length) or
// 64 KiB, so that a header that lies about its sizes costs no memory.
bool readUpTo(std::FILE* file, ByteBuffer& out, std::uint64_t limit, std::uint64_t expected) {
    // Each pass grows `out` to the largest of `expected`, 64 KiB and twice what it holds, capped
    // at `limit`, then reads into the new room. For example, with no expected length and a 200 KiB
    // limit, room goes 64, 128, then 200 KiB. A short read means end of file or an error, and
    // either one ends the loop.
    std::size_t held = out.size();
    while (held < limit) {
        const std::uint64_t want = std::max<std::uint64_t>(
            std::max<std::uint64_t>(expected, 64 * 1024), 2 * std::uint64_t{held});
        const auto room = static_cast<std::size_t>(std::min(limit, want));
        detail::ByteBufferAccess::grow(out, room);
        const std::size_t read = std::fread(out.data() + held, 1, room - held, file);
        held += read;
        if (held < room) {
            break;
        }
    }
    // Drops the grown room that no read filled.
    detail::ByteBufferAccess::truncate(out, held);
    return std::ferror(file) == 0;
}

// What reading a level file gave: its first bytes (the header and the streams it records, as far
// as the file holds them) and its length.
struct LevelBytes {
    ByteBuffer bytes;
    std::uint64_t length = 0;
    bool endReached = true;
};

// Reads a level from where `file` stands. A regular file's length is what `known` says, and what
// follows stream 3 is not read; anything else (a pipe) is read to its end, counting what follows
// stream 3 up to kMaxCountedTrailingBytes, since a device may never end. Nothing on a read error.
std::optional<LevelBytes> readLevelBytes(std::FILE* file, const std::optional<FileStatus>& known) {
    // errno is cleared so that checkOpenFile can tell whether a failed read set it.
    errno = 0;
    LevelBytes read;
    const std::uint64_t expected = known ? known->length : 0;
    if (!readUpTo(file, read.bytes, kHeaderSize, expected)) {
        return std::nullopt;
    }
    std::uint64_t needed = kHeaderSize;
    // Sizes can be read only from a whole header. A short header leaves needed at kHeaderSize, so
    // the early return below hands it on as it is.
    if (read.bytes.size() == kHeaderSize) {
        needed = recordedLevelLength(*parseLevelHeader(read.bytes));
        if (!readUpTo(file, read.bytes, needed, expected)) {
            return std::nullopt;
        }
    }
    read.length = read.bytes.size();
    if (read.length < needed) {
        // The Checker then reports HeaderShort or Truncated from this length.
        return read;  // the file ends before the level does
    }
    if (known) {
        // A regular file's length is taken as the larger of its stat length and the bytes held, so
        // it is never below what was read.
        read.length = std::max<std::uint64_t>(known->length, read.length);
        return read;
    }
    std::vector<std::uint8_t> rest(64 * 1024);
    std::uint64_t trailing = 0;
    // What follows stream 3 in a pipe is counted, not kept. Past kMaxCountedTrailingBytes the
    // count is capped and endReached becomes false, so the message says "more than".
    while (const std::size_t got = std::fread(rest.data(), 1, rest.size(), file)) {
        trailing += got;
        if (trailing > kMaxCountedTrailingBytes) {
            read.endReached = false;
            trailing = kMaxCountedTrailingBytes;
            break;
        }
    }
    if (std::ferror(file) != 0) {
        return std::nullopt;
    }
    read.length += trailing;
    return read;
}

Result<LevelCheck> checkOpenFile(std::FILE* file, const std::string& name,
                                 const CheckOptions& options) {
    errno = 0;
    const std::optional<FileStatus> status = fileStatus(file);
    // A directory fails with EISDIR. Anything that is neither a directory nor a regular file is
    // read as a stream with no known length.
    if (!status || status->directory) {
        return fileError(ErrorKind::ReadFailed, name, status ? EISDIR : errno);
    }
    const std::optional<FileStatus> known = status->regular ? status : std::nullopt;
    std::optional<LevelBytes> read = readLevelBytes(file, known);
    if (!read) {
        // EIO stands in when the failed read left errno unset.
        return fileError(ErrorKind::ReadFailed, name, errno != 0 ? errno : EIO);
    }
    Result<LevelCheck> check = checkBytes(read->bytes, read->length, options);
    if (check) {
        // checkBytes cannot know whether a pipe was read to its end, so endReached is copied in
        // afterwards.
        check->endReached = read->endReached;
    }
    return check;
}

}  // namespace

std::string_view problemKindName(ProblemKind kind) {
    switch (kind) {
        case ProblemKind::HeaderShort:
            return "header-short";
        case ProblemKind::Truncated:
            return "truncated";
        case ProblemKind::TrailingBytes:
            return "trailing-bytes";
        case ProblemKind::ChecksumMismatch:
            return "checksum-mismatch";
        case ProblemKind::DeclaredSizeMismatch:
            return "declared-size-mismatch";
        case ProblemKind::StreamCorrupt:
            return "stream-corrupt";
        case ProblemKind::StreamOverrun:
            return "stream-overrun";
        case ProblemKind::StreamShort:
            return "stream-short";
        case ProblemKind::InfoTooShort:
            return "info-too-short";
        case ProblemKind::EventMapTooShort:
            return "event-map-too-short";
        case ProblemKind::DictionaryTail:
            return "dictionary-tail";
        case ProblemKind::TooLarge:
            return "too-large";
        case ProblemKind::OutOfMemory:
            return "out-of-memory";
    }
    // Reached only for values outside the enumerators listed above.
    return "unknown";
}

Result<LevelCheck> checkLevel(std::span<const std::uint8_t> file, const CheckOptions& options) {
    // The span is the whole file, so its size is the file length and endReached keeps its default.
    return checkBytes(file, file.size(), options);
}

Result<LevelCheck> checkLevelFile(const std::string& path, const CheckOptions& options) {
    // The second callback builds the error returned when memory runs out; FilePtr closes the file
    // on every return path.
    return guardMemory(
        [&]() -> Result<LevelCheck> {
            errno = 0;
            const FilePtr file = openFile(path, "rb");
            if (!file) {
                return fileError(ErrorKind::CannotOpen, path, errno);
            }
            return checkOpenFile(file.get(), path, options);
        },
        [&] { return fileError(ErrorKind::OutOfMemory, path, ENOMEM); });
}

Result<LevelCheck> checkLevelFile(std::FILE* file, const CheckOptions& options) {
    // A caller's stream has no path, so its errors carry an empty name.
    return guardMemory([&] { return checkOpenFile(file, "", options); },
                       [&] { return fileError(ErrorKind::OutOfMemory, "", ENOMEM); });
}

std::string problemMessage(const LevelCheck& check, const Problem& problem) {
    // A missing expected or actual value reads as 0.
    const auto value = [](const std::optional<std::uint64_t>& v) {
        return static_cast<unsigned long long>(v.value_or(0));
    };
    const unsigned long long expected = value(problem.expected);
    const unsigned long long actual = value(problem.actual);
    const int n = problem.stream;
    switch (problem.kind) {
        case ProblemKind::HeaderShort:
            return formatText("the file holds %llu bytes, fewer than its %llu-byte header", actual,
                              expected);
        case ProblemKind::Truncated:
            return formatText(
                "the file holds %llu bytes, fewer than the %llu its header and "
                "streams need",
                actual, expected);
        case ProblemKind::TrailingBytes:
            // actual minus expected is the count of extra bytes; for example, needed 500 and
            // length 520 gives "20 bytes follow stream 3". When endReached is false the length was
            // capped, so the count is a lower bound.
            return formatText(check.endReached ? "%llu bytes follow stream 3"
                                               : "more than %llu bytes follow stream 3",
                              actual - expected);
        case ProblemKind::ChecksumMismatch:
            return formatText("the stored checksum 0x%08llx differs from the computed 0x%08llx",
                              actual, expected);
        case ProblemKind::DeclaredSizeMismatch:
            return formatText("the stored declared size %llu differs from the computed %llu",
                              actual, expected);
        case ProblemKind::StreamCorrupt:
            return formatText("stream %d does not decode", n);
        case ProblemKind::StreamOverrun:
            return formatText("stream %d decodes to more than its recorded %llu bytes", n,
                              expected);
        case ProblemKind::StreamShort:
            return formatText("stream %d decodes to %llu bytes, fewer than the recorded %llu", n,
                              actual, expected);
        case ProblemKind::InfoTooShort: {
            // The layout name is inferred from the expected size: "large" only when it equals the
            // large layout's info size.
            const std::string_view layout = expected == kLargeLayout.infoSize ? "large" : "small";
            return formatText("stream 0 holds %llu bytes, fewer than the %llu of its %.*s layout",
                              actual, expected, static_cast<int>(layout.size()), layout.data());
        }
        case ProblemKind::EventMapTooShort:
            if (check.eventMap) {
                return formatText(
                    "the event map holds %llu bytes, fewer than the %llu its %u x "
                    "%u cells need",
                    actual, expected, check.eventMap->width, check.eventMap->height);
            }
            return formatText("the event map holds %llu bytes, fewer than the %llu its cells need",
                              actual, expected);
        case ProblemKind::DictionaryTail:
            // actual minus expected is the length of the tail past the last whole entry.
            return formatText(
                "the tile dictionary ends in %llu bytes that are not a whole "
                "%zu-byte entry",
                actual - expected, kDictionaryEntrySize);
        case ProblemKind::TooLarge:
            return formatText("the streams record %llu decoded bytes, more than the %llu allowed",
                              actual, expected);
        case ProblemKind::OutOfMemory:
            return formatText("stream %d needs more memory than there is", n);
    }
    return std::string(problemKindName(problem.kind));
}

}  // namespace levelkit
