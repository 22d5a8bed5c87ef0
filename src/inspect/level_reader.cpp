/*
 * readArchive reads a level from a named file or from standard input and parses it, recording each
 * failure as a problem in the report instead of returning an error. Source wraps the open FILE,
 * the length a regular file had when it was opened, how far reading has got and whether the input
 * ended. Its fail adds the system reason as a problem. readFrom first reads the header and fills
 * the report's header facts. It then reads the length the header records: in one read when the
 * file's length is known, or in growing chunks from a stream, counting any trailing bytes
 * afterwards. Standard input is read under a mutex.
 */
#include "level_reader.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <span>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <levelkit/platform/file_io.hpp>

#include "formatting.hpp"
#include "threads.hpp"

namespace levelkit::inspect {
namespace {

std::string systemReason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

unsigned long long ull(std::uint64_t value) {
    return static_cast<unsigned long long>(value);
}

// Standard input is one stream: a second "-" reads what the first left, never the same bytes.
Mutex standardInputMutex;

// An open source of a level's bytes and what has been read from it.
class Source {
public:
    // The report is held by reference and must outlive the Source.
    explicit Source(LevelReport& report) : report_(report) {}

    bool open() {
        if (report_.path == "-") {
            file_ = stdin;
#ifdef _WIN32
            ::_setmode(::_fileno(stdin), _O_BINARY);
#endif
        } else {
            // errno is cleared so that fail reports the error of this open and not an earlier one.
            errno = 0;
            owned_ = openFile(report_.path, "rb");
            file_ = owned_.get();
            if (file_ == nullptr) {
                return fail(errno);
            }
        }
        errno = 0;
        const std::optional<FileStatus> status = fileStatus(file_);
        if (!status) {
            return fail(errno);
        }
        // A directory can be opened but cannot be read as a level, so it fails with EISDIR.
        if (status->directory) {
            return fail(EISDIR);
        }
        // Only a named regular file gets a trusted length; standard input is always handled as a
        // stream, even when it comes from a file.
        if (status->regular && report_.path != "-") {
            length_ = status->length;
        }
        return true;
    }

    // The length of a regular file when it was opened; nothing for a stream.
    const std::optional<std::uint64_t>& length() const {
        return length_;
    }
    std::uint64_t position() const {
        return position_;
    }

    // Reads `out` whole; false at an earlier end (`ended()`) or on a read error, which is then
    // among the problems.
    bool read(std::span<std::uint8_t> out) {
        errno = 0;
        // A short count means either the end or an error. position_ still counts the bytes that
        // did arrive, and shortOf reports them.
        const std::size_t got = std::fread(out.data(), 1, out.size(), file_);
        position_ += got;
        if (got == out.size()) {
            return true;
        }
        // ferror tells a read error apart from the end; if errno is 0, EIO is reported.
        if (std::ferror(file_) != 0) {
            fail(errno != 0 ? errno : EIO);
        } else {
            ended_ = true;
        }
        return false;
    }
    bool ended() const {
        return ended_;
    }

    // The bytes left, read and counted up to `limit`.
    std::optional<std::uint64_t> drain(std::uint64_t limit) {
        std::array<std::uint8_t, 64 * 1024> scratch;
        std::uint64_t counted = 0;
        // The loop stops once the count passes the limit, so a result above the limit means "more
        // than". With a limit of 100, the first full chunk counts 65 536 and ends the loop.
        while (counted <= limit) {
            errno = 0;
            const std::size_t got = std::fread(scratch.data(), 1, scratch.size(), file_);
            counted += got;
            // A short chunk means the end of input or an error.
            if (got < scratch.size()) {
                if (std::ferror(file_) != 0) {
                    fail(errno != 0 ? errno : EIO);
                    return std::nullopt;
                }
                break;
            }
        }
        return counted;
    }

    // The length a regular file has now, to compare with the one it had when opened.
    std::optional<std::uint64_t> currentLength() const {
        // The status comes from the open file, not from the path.
        const std::optional<FileStatus> status = fileStatus(file_);
        return status && status->regular ? std::optional(status->length) : std::nullopt;
    }

    // Adds the problem of a source that ended early.
    void shortOf(const std::string& what) {
        // With a known length, an early end means the file shrank. For a stream it means the input
        // was short, and position_ is then its size.
        if (length_) {
            report_.problems.push_back(
                format("the file changed length while being read: it held %llu bytes when opened "
                       "and ended after %llu",
                       ull(*length_), ull(position_)));
        } else {
            report_.problems.push_back(
                format("the file holds %llu bytes, fewer than %s", ull(position_), what.c_str()));
            report_.fileSize = position_;
        }
    }

private:
    bool fail(int error) {
        report_.problems.push_back("the file cannot be read: " + systemReason(error));
        return false;
    }

    LevelReport& report_;
    FilePtr owned_;
    std::FILE* file_ = nullptr;
    std::optional<std::uint64_t> length_;
    std::uint64_t position_ = 0;
    bool ended_ = false;
};

// Reads the body of a stream into `bytes` up to `needed` bytes, growing the buffer as the bytes
// come, so that a header that records more than the stream holds reserves nothing for it.
bool readGrowing(Source& source, std::vector<std::uint8_t>& bytes, std::uint64_t needed) {
    // The buffer doubles from 64 KiB and is capped at needed. For needed 200 000 it grows to 65
    // 536, then 131 072, then 200 000, so a header that records too much allocates at most about
    // twice what actually arrives.
    constexpr std::size_t kFirstChunk = 64 * 1024;
    while (bytes.size() < needed) {
        const std::size_t start = bytes.size();
        const std::uint64_t grown =
            std::min<std::uint64_t>(needed, std::max(2 * start, kFirstChunk));
        bytes.resize(static_cast<std::size_t>(grown));
        // Only the newly added tail is read into.
        if (!source.read(std::span(bytes).subspan(start))) {
            return false;
        }
    }
    return true;
}

std::optional<LevelArchive> readFrom(Source& source, LevelReport& report) {
    const std::optional<std::uint64_t>& length = source.length();
    if (length) {
        report.fileSize = *length;
        // A known length shorter than the header fails before anything is read.
        if (*length < kHeaderSize) {
            report.problems.push_back(
                format("the file holds %llu bytes, fewer than its %zu-byte "
                       "header",
                       ull(*length), kHeaderSize));
            return std::nullopt;
        }
    }
    std::vector<std::uint8_t> bytes(kHeaderSize);
    if (!source.read(bytes)) {
        if (source.ended()) {
            source.shortOf(format("its %zu-byte header", kHeaderSize));
        }
        return std::nullopt;
    }
    Result<LevelArchive> header = parseLevelHeader(bytes);
    if (!header) {
        report.problems.push_back(header.error().message());
        return std::nullopt;
    }
    report.version = header->version;
    // Only the declared size can be computed from the header; the checksum's computed value stays
    // unknown here.
    report.declaredSize = StoredAndComputed{header->declaredSize, computeDeclaredSize(*header)};
    report.checksum = StoredAndComputed{header->checksum, std::nullopt};
    report.streams.emplace();
    for (std::size_t n = 0; n < kStreamCount; ++n) {
        (*report.streams)[n].compressedSize = header->streams[n].compressedSize;
        (*report.streams)[n].recordedSize = header->streams[n].uncompressedSize;
    }

    const std::uint64_t needed = recordedLevelLength(*header);
    const std::string neededText = format("the %llu its header and streams need", ull(needed));
    // The known length is compared before the streams are read, so a short file fails without
    // reading them. Extra bytes are reported but never read.
    if (length) {
        if (*length < needed) {
            report.problems.push_back(format("the file holds %llu bytes, fewer than %s",
                                             ull(*length), neededText.c_str()));
            return std::nullopt;
        }
        if (*length > needed) {
            report.problems.push_back(format("%llu bytes follow stream 3", ull(*length - needed)));
        }
        // resize keeps the header bytes already read, and the read fills the rest.
        bytes.resize(needed);
        if (!source.read(std::span(bytes).subspan(kHeaderSize))) {
            if (source.ended()) {
                source.shortOf(neededText);
            }
            return std::nullopt;
        }
        // A length that differs after the read adds a problem but does not stop parsing.
        const std::optional<std::uint64_t> now = source.currentLength();
        if (now && *now != *length) {
            report.problems.push_back(
                format("the file changed length while being read: it held %llu bytes when opened "
                       "and %llu after",
                       ull(*length), ull(*now)));
        }
    } else {
        if (!readGrowing(source, bytes, needed)) {
            if (source.ended()) {
                source.shortOf(neededText);
            }
            return std::nullopt;
        }
        // A stream's trailing bytes are counted rather than known. A count above
        // kMaxCountedTrailing is reported only as "more than".
        const std::optional<std::uint64_t> trailing = source.drain(kMaxCountedTrailing);
        if (!trailing) {
            return std::nullopt;
        }
        // Because drain reads in whole chunks, this size can pass the real size once trailing
        // bytes exceed the limit.
        report.fileSize = needed + *trailing;
        if (*trailing > kMaxCountedTrailing) {
            report.problems.push_back(
                format("more than %llu bytes follow stream 3", ull(kMaxCountedTrailing)));
        } else if (*trailing > 0) {
            report.problems.push_back(format("%llu bytes follow stream 3", ull(*trailing)));
        }
    }
    Result<LevelArchive> archive = parseLevel(bytes, report.path);
    if (!archive) {
        report.problems.push_back(archive.error().message());
        return std::nullopt;
    }
    return std::move(*archive);
}

}  // namespace

std::optional<LevelArchive> readArchive(LevelReport& report) {
    // The lock is taken only for "-" and is held for the whole read, so named files do not wait on
    // each other.
    std::optional<Locked> standardInput;
    if (report.path == "-") {
        standardInput.emplace(standardInputMutex);
    }
    Source source(report);
    if (!source.open()) {
        return std::nullopt;
    }
    return readFrom(source, report);
}

}  // namespace levelkit::inspect
