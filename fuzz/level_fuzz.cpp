// Level bytes through the in-memory core, with no file: check, parse, load with a combination of
// load flags, encode and serialize whatever loaded, then parse and load the result again.
//
// An untouched level encoded only where it changed must give back the input's own streams with a
// true checksum and declared size; a level encoded in full must parse and load again to the same
// decoded content; every failure must be an error value that says why.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include <levelkit/levelkit.hpp>

#include "fuzz_support.hpp"

namespace {

using fuzzsupport::check;
using levelkit::ErrorKind;

bool holdsExactly(const levelkit::ByteBuffer& buffer, std::span<const std::uint8_t> bytes) {
    return std::equal(buffer.begin(), buffer.end(), bytes.begin(), bytes.end());
}

// The input as a writer must store it: its first recordedLevelLength bytes, with the checksum and
// declared size that the streams give.
std::vector<std::uint8_t> tidied(std::span<const std::uint8_t> input,
                                 const levelkit::LevelArchive& archive) {
    std::vector<std::uint8_t> file(
        input.begin(),
        input.begin() + static_cast<std::ptrdiff_t>(levelkit::recordedLevelLength(archive)));
    const auto put = [&file](std::size_t offset, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) {
            file[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    put(levelkit::kDeclaredSizeOffset, levelkit::computeDeclaredSize(archive));
    put(levelkit::kChecksumOffset, levelkit::computeChecksum(archive));
    return file;
}

// The decoded content a save must carry over: stream 0 in its layout, the event map cut to its
// cells, the dictionary cut to whole entries.
struct Content {
    std::vector<std::uint8_t> info;
    std::vector<std::uint8_t> events;
    std::vector<std::uint8_t> dictionary;
};

Content contentOf(const levelkit::LoadedLevel& level) {
    Content content;
    if (level.info) {
        levelkit::Result<std::vector<std::uint8_t>> stored =
            levelkit::storeLevelInfo(*level.info, levelkit::layoutFor(level.archive.version));
        check(stored.ok(), "loaded level information can be stored");
        content.info = std::move(*stored);
    }
    if (level.events && level.info) {
        const std::uint64_t size =
            levelkit::eventMapSize(level.info->layerWidth[levelkit::kEventLayer],
                                   level.info->layerHeight[levelkit::kEventLayer]);
        const std::size_t kept =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, level.events->size()));
        content.events.assign(level.events->begin(), level.events->begin() + kept);
    }
    if (level.dictionary.entries) {
        const std::size_t kept =
            levelkit::entryCount(level.dictionary) * levelkit::kDictionaryEntrySize;
        content.dictionary.assign(level.dictionary.entries->begin(),
                                  level.dictionary.entries->begin() + kept);
    }
    return content;
}

bool sameContent(const Content& a, const Content& b) {
    return a.info == b.info && a.events == b.events && a.dictionary == b.dictionary;
}

void checkStatistics(const levelkit::LoadedLevel& level) {
    if (!level.info || !level.events) {
        return;
    }
    const levelkit::Result<levelkit::EventMapView> map = levelkit::eventMapOf(level);
    if (!map) {
        check(map.error().kind == ErrorKind::EventMapTooShort, "a map is refused only if short");
        return;
    }
    const levelkit::Result<levelkit::EventUsage> usage = levelkit::countEvents(*map);
    check(usage.ok(), "a map that has a view can be counted");
    check(levelkit::formatStatsReport("level", *usage).ok(), "a count can be reported");
}

void checkLoad(std::span<const std::uint8_t> input, unsigned flags) {
    levelkit::Result<levelkit::LevelArchive> archive = levelkit::parseLevel(input, "level");
    check(archive.ok(), "a level parses every time");
    levelkit::Result<levelkit::LoadedLevel> loaded =
        levelkit::loadLevel(std::move(*archive), flags, fuzzsupport::kLoadOptions);
    if (!loaded) {
        const ErrorKind kind = loaded.error().kind;
        const levelkit::ErrorStep step = loaded.error().step;
        if (kind == ErrorKind::TooLarge) {
            check(step == levelkit::ErrorStep::Loading && loaded.error().stream >= 0 &&
                      loaded.error().stream < 4,
                  "a level over the limit fails before any stream, naming the one that passes it");
            return;
        }
        check(kind == ErrorKind::StreamCorrupt || kind == ErrorKind::StreamOverrun ||
                  kind == ErrorKind::InfoTooShort,
              "a load fails only on a stream");
        check(loaded.error().stream >= 0 && loaded.error().stream < 3 &&
                  (step == levelkit::ErrorStep::DecodingStream ||
                   (step == levelkit::ErrorStep::ParsingInfo && kind == ErrorKind::InfoTooShort)),
              "a failed decode says which stream and which step");
        return;
    }
    levelkit::LoadedLevel& level = *loaded;
    check(level.info.has_value() == ((flags & levelkit::LoadInfo) != 0) &&
              level.events.has_value() == ((flags & levelkit::LoadEvents) != 0) &&
              level.dictionary.entries.has_value() == ((flags & levelkit::LoadDictionary) != 0),
          "a load decodes exactly the streams its flags name");
    checkStatistics(level);

    levelkit::Result<std::vector<std::uint8_t>> kept =
        levelkit::levelToBytes(level, {levelkit::EncodeMode::WhenChanged, fuzzsupport::kFastLevel});
    check(kept.ok(), "an untouched level can be written as it was");
    check(*kept == tidied(input, level.archive),
          "an untouched level keeps its streams and gets a true checksum and size");

    const Content before = contentOf(level);
    const std::vector<std::uint8_t> untouched = *levelkit::serializeLevel(level.archive);
    levelkit::Result<std::vector<std::uint8_t>> encoded =
        levelkit::levelToBytes(level, fuzzsupport::kFastEncode);
    if (!encoded) {
        const ErrorKind kind = encoded.error().kind;
        check(kind == ErrorKind::EmptyInput || kind == ErrorKind::EventMapTooShort ||
                  kind == ErrorKind::Misuse,
              "an encode fails only on an empty stream or a map it cannot save");
        check(encoded.error().stream >= 0 && encoded.error().stream < 3,
              "a failed encode says which stream");
        return;
    }
    check(*levelkit::serializeLevel(level.archive) == untouched,
          "bytes encoded from a level leave the level as it was");
    levelkit::Result<levelkit::LevelArchive> reparsed = levelkit::parseLevel(*encoded);
    check(reparsed.ok(), "an encoded level parses");
    check(encoded->size() == reparsed->declaredSize &&
              reparsed->checksum == levelkit::computeChecksum(*reparsed),
          "an encoded level is as long as it declares, with a true checksum");
    levelkit::Result<levelkit::LoadedLevel> reloaded =
        levelkit::loadLevel(std::move(*reparsed), flags, fuzzsupport::kLoadOptions);
    check(reloaded.ok(), "an encoded level loads with the same flags");
    check(sameContent(contentOf(*reloaded), before), "an encoded level decodes to what was saved");
}

// The check applies the rules that parsing and loading apply, and a level it finds sound is one
// that loads with every stream and saves back byte for byte.
void checkAgreesWithLoad(std::span<const std::uint8_t> input) {
    levelkit::Result<levelkit::LevelCheck> report =
        levelkit::checkLevel(input, fuzzsupport::kCheckOptions);
    check(report.ok(), "a level can always be checked");
    const auto has = [&](levelkit::ProblemKind kind, int stream) {
        return std::ranges::any_of(report->problems, [&](const levelkit::Problem& problem) {
            return problem.kind == kind && problem.stream == stream;
        });
    };
    levelkit::Result<levelkit::LevelArchive> archive = levelkit::parseLevel(input, "level");
    check(archive.ok() != (has(levelkit::ProblemKind::HeaderShort, -1) ||
                           has(levelkit::ProblemKind::Truncated, -1)),
          "a level fails to parse exactly when the check finds it short");
    if (!archive) {
        return;
    }
    levelkit::Result<levelkit::LoadedLevel> loaded = levelkit::loadLevel(
        std::move(*archive), levelkit::LoadInfo | levelkit::LoadEvents | levelkit::LoadDictionary,
        fuzzsupport::kLoadOptions);
    // One limit, one rule: the load is refused for size exactly when the check is, naming the same
    // stream; over it the check decodes nothing, so there is nothing more to compare.
    const bool tooLarge = std::ranges::any_of(report->problems, [](const levelkit::Problem& p) {
        return p.kind == levelkit::ProblemKind::TooLarge;
    });
    check(tooLarge == (!loaded && loaded.error().kind == ErrorKind::TooLarge),
          "a load and a check refuse the same levels for size");
    if (tooLarge) {
        return;
    }
    if (!loaded) {
        const levelkit::Error& error = loaded.error();
        const int stream = error.kind == ErrorKind::InfoTooShort ? 0 : error.stream;
        check((error.kind == ErrorKind::StreamCorrupt &&
               has(levelkit::ProblemKind::StreamCorrupt, stream)) ||
                  (error.kind == ErrorKind::StreamOverrun &&
                   has(levelkit::ProblemKind::StreamOverrun, stream)) ||
                  (error.kind == ErrorKind::InfoTooShort &&
                   has(levelkit::ProblemKind::InfoTooShort, 0)),
              "the check finds what stops a load");
        return;
    }
    if (report->sound()) {
        levelkit::Result<std::vector<std::uint8_t>> saved = levelkit::levelToBytes(
            *loaded, {levelkit::EncodeMode::WhenChanged, fuzzsupport::kFastLevel});
        check(saved.ok() && std::ranges::equal(*saved, input),
              "a sound level saves back byte for byte");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzzsupport::kMaxInputSize) {
        return 0;
    }
    const std::span<const std::uint8_t> input(data, size);
    checkAgreesWithLoad(input);
    const levelkit::Result<levelkit::LevelArchive> archive = levelkit::parseLevel(input, "level");
    if (!archive) {
        check(archive.error().kind == ErrorKind::ShortFile && archive.error().actual == size &&
                  archive.error().expected > size,
              "a level that does not parse is short, and says by how much");
        return 0;
    }
    std::size_t offset = levelkit::kHeaderSize;
    for (std::size_t i = 0; i < levelkit::kStreamCount; ++i) {
        const std::size_t length = archive->streams[i].compressedSize;
        check(archive->streamData[i] &&
                  holdsExactly(*archive->streamData[i], input.subspan(offset, length)),
              "a parsed stream holds exactly its bytes of the input");
        offset += length;
    }
    // Each run costs mostly its decoding, so an input is loaded here with one combination of the
    // flags, drawn from its bytes, besides the full load of the check above; the corpus covers
    // them all.
    checkLoad(input, fuzzsupport::hashOf(input) % 8);
    return 0;
}
