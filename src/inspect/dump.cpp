/*
 * Writes a level's text form to a stdio stream. It reads the level with all four streams kept in
 * both decoded and compressed form. If the file cannot be read at all, it writes the text's first
 * line followed by one problem line.
 */
#include "dump.hpp"

#include <string_view>

#include <levelkit/level/check.hpp>
#include <levelkit/text/level_text.hpp>

#include "inspection.hpp"

namespace levelkit::inspect {

DumpOutcome dumpLevel(const std::string& path, std::FILE* out, unsigned version) {
    bool outputFailed = false;
    const TextSink sink = [&](std::string_view piece) {
        // The flag records whether the most recent write came up short, and the sink returns false
        // when it did.
        outputFailed = std::fwrite(piece.data(), 1, piece.size(), out) != piece.size();
        return !outputFailed;
    };
    constexpr unsigned kEveryStream = streamBit(0) | streamBit(1) | streamBit(2) | streamBit(3);
    Result<LevelCheck> check =
        checkLevelFile(path, {.keepDecoded = kEveryStream, .keepCompressed = kEveryStream});
    if (!check) {
        // The error's own message names the path, which the dump never shows.
        sink(levelTextFirstLine(version) + "\nproblem: " + cannotReadProblem(check.error()) + "\n");
        return {false, outputFailed};
    }
    writeLevelText(*check, sink, {.version = version});
    return {check->sound(), outputFailed};
}

}  // namespace levelkit::inspect
