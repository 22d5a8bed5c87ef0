/*
 * Runs the library's level check on a named file or on standard input and turns the resulting
 * LevelCheck into a LevelReport. checkSource chooses how the bytes are read: a named path goes
 * straight to checkLevelFile, while "-" is read under a static mutex so that only one reader takes
 * from standard input at a time. inspectLevel records a regular file's length before and after the
 * check and notes any difference. describe then copies the header, stream and event-map facts, and
 * when asked it draws the event-map picture and keeps the compressed stream 1. A read error or a
 * bad_alloc becomes one of the report's problems instead of escaping.
 */
#include "inspection.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>
#include <variant>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <levelkit/content/event_map.hpp>
#include <levelkit/content/level_info.hpp>
#include <levelkit/level/check.hpp>

#include "picture.hpp"
#include "support/format.hpp"
#include "threads.hpp"

namespace levelkit::inspect {
namespace {

// The facts of the check as the report shows them.
void describe(LevelCheck& check, InspectExtras extras, LevelReport& report) {
    // Problems are turned into text first, so they are recorded even when no archive was parsed
    // and the function returns just below.
    for (const Problem& problem : check.problems) {
        report.problems.push_back(problemMessage(check, problem));
    }
    report.fileSize = check.fileSize;
    if (!check.archive) {
        return;
    }
    const LevelArchive& archive = *check.archive;
    report.version = archive.version;
    report.declaredSize = StoredAndComputed{archive.declaredSize, check.computedDeclaredSize};
    report.checksum = StoredAndComputed{archive.checksum, check.computedChecksum};
    // emplace gives a fresh array of kStreamCount reports and returns a reference to it, which the
    // loop fills index by index from the archive and the check.
    std::array<StreamReport, kStreamCount>& streams = report.streams.emplace();
    for (std::size_t n = 0; n < kStreamCount; ++n) {
        streams[n].compressedSize = archive.streams[n].compressedSize;
        streams[n].recordedSize = archive.streams[n].uncompressedSize;
        streams[n].decodeTried = check.streams[n].decodeTried;
        streams[n].decodedSize = check.streams[n].decodedSize;
    }
    report.animations = check.animations;
    if (check.dictionaryEntries) {
        report.dictionaryEntries = static_cast<std::uint32_t>(*check.dictionaryEntries);
    }
    // Without usage there is no map entry, and the later steps (picture and stream 1) are skipped
    // too.
    if (!check.eventMap || !check.eventMap->usage) {
        return;
    }
    const EventMapCheck& map = *check.eventMap;
    report.eventMap = EventMapReport{map.width, map.height, map.usedCells, *map.usage};
    // The decoded stream 1 exists only when inspectLevel set keepDecoded for a picture.
    if (extras.picture && check.streams[1].decoded) {
        if (const Result<EventMapView> view =
                makeEventMapView(*check.streams[1].decoded, map.width, map.height)) {
            // A map with zero width or height gives no picture and adds no problem.
            if (map.width != 0 && map.height != 0) {
                Picture picture = drawEventMap(*view);
                // drawEventMap yields either PNG bytes or a message, and a message becomes one of
                // the level's problems.
                if (auto* png = std::get_if<std::vector<std::uint8_t>>(&picture)) {
                    report.picture = std::move(*png);
                } else {
                    report.problems.push_back(std::move(std::get<std::string>(picture)));
                }
            }
        }
    }
    // The compressed stream 1 is present only when keepCompressed asked for it, and it is copied
    // into a plain byte vector.
    if (extras.eventStream && archive.streamData[1]) {
        const ByteBuffer& stream = *archive.streamData[1];
        report.eventStream.emplace(stream.begin(), stream.end());
    }
}

// The length of a regular file, to tell whether it changed while it was read; nothing for anything
// else.
std::optional<std::uint64_t> regularLength(const std::string& path) {
    std::error_code error;
    // The error_code overloads do not throw. A missing path or a non-regular file gives nothing,
    // so no length comparison is made.
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    const std::uintmax_t length = std::filesystem::file_size(path, error);
    return error ? std::nullopt : std::optional<std::uint64_t>(length);
}

#ifdef _WIN32
// Standard input, read to its end: Windows has no name that opens it again.
Result<LevelCheck> checkStandardInput(const CheckOptions& options) {
    ::_setmode(::_fileno(stdin), _O_BINARY);
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 64 * 1024> chunk;
    // fread returns 0 at the end of input or on an error, which ends the loop. For example, 100
    // 000 bytes arrive as 65 536 and then 34 464.
    while (const std::size_t read = std::fread(chunk.data(), 1, chunk.size(), stdin)) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + read);
    }
    return checkLevel(bytes, options);
}
#endif

Result<LevelCheck> checkSource(const std::string& path, const CheckOptions& options) {
    if (path == "-") {
        // One reader at a time: a second "-" reads what the first left.
        static Mutex standardInput;
        // The lock lives until the return, so it covers the whole check and not just the open.
        Locked locked(standardInput);
#ifdef _WIN32
        return checkStandardInput(options);
#else
        // The same pipe or file, read as a stream like any other.
        return checkLevelFile("/dev/stdin", options);
#endif
    }
    return checkLevelFile(path, options);
}

}  // namespace

// Running out of memory gives the same fixed text as a caught bad_alloc. Any other error names its
// system reason through generic_category.
std::string cannotReadProblem(const Error& error) {
    if (error.kind == ErrorKind::OutOfMemory) {
        return std::string(kNoMemoryProblem);
    }
    return "the file cannot be read: " +
           std::error_code(error.systemError, std::generic_category()).message();
}

LevelReport inspectLevel(const std::string& path, InspectExtras extras) {
    LevelReport report;
    report.path = path;
    CheckOptions options;
    // With no extras both masks are 0, so nothing is kept beyond the check.
    options.keepDecoded = extras.picture ? streamBit(1) : 0;
    options.keepCompressed = extras.eventStream ? streamBit(1) : 0;
    try {
        const bool named = path != "-";
        // Standard input has no length to compare, so both values stay empty for it.
        const std::optional<std::uint64_t> before = named ? regularLength(path) : std::nullopt;
        Result<LevelCheck> check = checkSource(path, options);
        const std::optional<std::uint64_t> after = named ? regularLength(path) : std::nullopt;
        // A problem is added only when both lengths are known and differ, for example 4096 before
        // and 5000 after; the check's facts are still described.
        if (before && after && *before != *after) {
            report.problems.push_back(formatText(
                "the file changed length while it was read: %llu bytes before, %llu after",
                static_cast<unsigned long long>(*before), static_cast<unsigned long long>(*after)));
        }
        if (check) {
            describe(*check, extras, report);
        } else {
            report.problems.push_back(cannotReadProblem(check.error()));
        }
    } catch (const std::bad_alloc&) {
        report.problems.emplace_back(kNoMemoryProblem);
    }
    return report;
}

}  // namespace levelkit::inspect
