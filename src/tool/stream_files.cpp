/*
 * Prints what the library's split and fuse of a level file came to. Each runs the library call
 * once; if the level itself could not be handled, it prints failureLines and stops. Otherwise it
 * gathers a "loaded" line, then the lines of each failed stream in index order, and prints them
 * all together at the end. The result comes from the report's firstFailure, not from the lines
 * gathered.
 */
#include "tool/stream_files.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <levelkit/level/stream_files.hpp>

#include "tool/messages.hpp"

namespace levelkit {
namespace {

// The lines of a raw stream file that could not be read.
std::vector<std::string> rawReadLines(const Error& error) {
    const std::string stream = std::to_string(error.stream);
    // For EmptyInput the line says the file holds more than a stream can. With no byte count
    // known, the size reads "over 4294967295", the largest 32-bit value.
    if (error.kind == ErrorKind::EmptyInput) {
        const std::string holds =
            error.actual ? std::to_string(*error.actual)
                         : "over " + std::to_string(std::numeric_limits<std::uint32_t>::max());
        return {"Raw stream file " + error.path + " holds " + holds +
                " bytes, more than a stream " + stream + " can hold!"};
    }
    // A nonzero system error adds its reason; otherwise only the path is named.
    if (error.systemError != 0) {
        return {"Failed to read file: " + error.path + " (" + error.reason() + ")"};
    }
    return {"Failed to read file: " + error.path};
}

void append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
}

}  // namespace

bool splitLevel(const std::string& levelPath) {
    const Result<RawStreamReport> split = splitLevelFile(levelPath);
    if (!split) {
        printLines(failureLines(split.error()));
        return false;
    }
    std::vector<std::string> lines = {loadedLine(levelPath)};
    for (int i = 0; i < static_cast<int>(kStreamCount); ++i) {
        const RawStreamOutcome& outcome = split->streams[static_cast<std::size_t>(i)];
        if (outcome.error) {
            append(lines, failureLines(*outcome.error));
            // Only a decode failure gets the numbered uncompressing line after its own lines.
            if (outcome.error->step == ErrorStep::DecodingStream) {
                lines.push_back(uncompressingLine(i));
            }
        }
    }
    printLines(lines);
    // A stream that failed prints its lines above and still makes the result false.
    return split->firstFailure() == nullptr;
}

bool fuseLevel(const std::string& levelPath) {
    const Result<RawStreamReport> fused = fuseLevelFile(levelPath);
    if (!fused) {
        printLines(failureLines(fused.error()));
        return false;
    }
    std::vector<std::string> lines = {loadedLine(levelPath)};
    for (int i = 0; i < static_cast<int>(kStreamCount); ++i) {
        const RawStreamOutcome& outcome = fused->streams[static_cast<std::size_t>(i)];
        // A stream without a raw file is reported as missing and gets no compressing line; any
        // other failure gets one after its own lines.
        if (outcome.state == RawStreamState::Missing) {
            lines.push_back("Couldn't find stream " + std::to_string(i) + "!");
        } else if (outcome.error) {
            // A raw file that could not be read gets this file's wording; other failures use the
            // shared wording.
            append(lines, outcome.error->step == ErrorStep::ReadingFile
                              ? rawReadLines(*outcome.error)
                              : failureLines(*outcome.error));
            lines.push_back(compressingLine(i));
        }
    }
    // The level's own write failure, if any, comes after all the stream lines.
    if (fused->levelWrite) {
        append(lines, failureLines(*fused->levelWrite));
    }
    printLines(lines);
    return fused->firstFailure() == nullptr;
}

}  // namespace levelkit
