// Level bytes through split and then fuse. Whatever split wrote, fuse must put back: after the
// fuse, every stream with a non-empty raw stream file decodes to exactly that file, every other
// stream keeps its compressed bytes, and the header's checksum and declared size are right.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include <levelkit/archive/level_archive.hpp>
#include <levelkit/level/level_file.hpp>
#include <levelkit/level/stream_files.hpp>

#include "fuzz_support.hpp"

using fuzzsupport::check;

// Each input is written as a level file, split into raw stream files and fused back; the checks
// demand a result only when an earlier step succeeded, so inputs that fail to read or split assert
// nothing beyond that.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzzsupport::kMaxInputSize) {
        return 0;
    }
    const fuzzsupport::Scratch& scratch = fuzzsupport::scratch();
    const std::string level = scratch.file("level");
    // Raw stream files left by the previous input are removed first; otherwise the loop below
    // would read a stale file as if this split had written it.
    for (int i = 0; i < 4; ++i) {
        std::remove(levelkit::rawStreamFileName(level, i).c_str());
    }
    fuzzsupport::writeBytes(level, std::span(data, size));

    const levelkit::Result<levelkit::LevelArchive> before = levelkit::readLevelFile(level);
    const bool read = before.ok();
    const levelkit::Result<levelkit::RawStreamReport> splitReport = levelkit::splitLevelFile(level);
    // A split counts as successful only when the call succeeds and its report names no failing
    // stream.
    const bool split = splitReport && splitReport->firstFailure() == nullptr;
    check(read || !split, "a level that splits also reads");

    std::vector<std::optional<std::vector<std::uint8_t>>> raw(4);
    bool allRaw = true;
    for (int i = 0; i < 4; ++i) {
        const std::string name = levelkit::rawStreamFileName(level, i);
        // Opening the file first keeps raw[i] empty (no value) for an absent file, while an
        // existing empty file gives an empty vector.
        if (std::FILE* file = std::fopen(name.c_str(), "rb")) {
            std::fclose(file);
            raw[i] = fuzzsupport::readBytes(name);
        }
        // allRaw needs all four files present and non-empty; only then must the fuse succeed.
        allRaw = allRaw && raw[i] && !raw[i]->empty();
    }
    check(!split || (raw[0] && raw[1] && raw[2] && raw[3]),
          "a successful split writes every raw stream file");

    const levelkit::Result<levelkit::RawStreamReport> fuseReport = levelkit::fuseLevelFile(level);
    const bool fused = fuseReport && fuseReport->firstFailure() == nullptr;
    check(read || !fused, "a level that fuses also reads");
    // After a clean split, a missing or empty raw file excuses a failed fuse, so the round trip is
    // demanded only when allRaw holds.
    check(!split || !allRaw || fused, "a split level fuses back");
    // Without a readable original there is no archive to compare against, and before->streamData
    // below would throw std::bad_variant_access.
    if (!read) {
        return 0;
    }
    const levelkit::Result<levelkit::LevelArchive> after = levelkit::readLevelFile(level);
    check(after.ok(), "a fused level reads");
    for (int i = 0; i < 4; ++i) {
        // A stream with a non-empty raw file is checked by decoding it, not by its compressed
        // bytes.
        if (raw[i] && !raw[i]->empty()) {
            const levelkit::Result<levelkit::ByteBuffer> decoded =
                levelkit::decompressStream(*after, i);
            check(decoded &&
                      std::equal(decoded->begin(), decoded->end(), raw[i]->begin(), raw[i]->end()),
                  "a fused stream decodes to its raw stream file");
        } else {
            // Every other stream must keep its original compressed bytes and both recorded sizes.
            const levelkit::ByteBuffer& kept = *after->streamData[i];
            const levelkit::ByteBuffer& original = *before->streamData[i];
            check(std::equal(kept.begin(), kept.end(), original.begin(), original.end()) &&
                      after->streams[i].compressedSize == before->streams[i].compressedSize &&
                      after->streams[i].uncompressedSize == before->streams[i].uncompressedSize,
                  "a stream without a raw stream file keeps its compressed bytes");
        }
    }
    // The stored checksum and declared size must equal the values recomputed from the fused
    // streams.
    check(levelkit::computeChecksum(*after) == after->checksum &&
              levelkit::computeDeclaredSize(*after) == after->declaredSize,
          "a fused level has its true checksum and declared size");
    return 0;
}
