// A level from the level corpus whose four streams decode: its text builds a level whose text is
// the same (the header's compressed sizes and checksum aside, which depend on the compression
// level the fuzzer uses for speed).
#include <cstdint>
#include <span>
#include <string>

#include <levelkit/levelkit.hpp>

#include "fuzz_support.hpp"

using fuzzsupport::check;

namespace {

std::string stableText(levelkit::LevelCheck& report) {
    std::string text;
    check(levelkit::writeLevelText(report,
                                   [&](std::string_view piece) {
                                       text += piece;
                                       return true;
                                   },
                                   {.stableHeader = true}),
          "the text is written");
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzzsupport::kMaxInputSize) {
        return 0;
    }
    constexpr unsigned kEvery = levelkit::streamBit(0) | levelkit::streamBit(1) |
                                levelkit::streamBit(2) | levelkit::streamBit(3);
    levelkit::CheckOptions options = fuzzsupport::kCheckOptions;
    options.keepDecoded = options.keepCompressed = kEvery;
    auto report = levelkit::checkLevel(std::span(data, size), options);
    if (!report || !report->sound()) {
        return 0;
    }
    const std::string text = stableText(*report);
    auto level = levelkit::levelFromText(text, "",
                                         {.compressionLevel = fuzzsupport::kFastLevel,
                                          .maxDecodedBytes = fuzzsupport::kMaxDecodedBytes});
    if (!level) {
        // Parts a level built from text cannot keep (bytes past the information's layout or the
        // event map), an empty stream, which the compressor refuses.
        check(level.error().kind == levelkit::TextErrorKind::Damaged ||
                  level.error().kind == levelkit::TextErrorKind::System,
              "a sound level's text builds");
        return 0;
    }
    auto bytes = levelkit::serializeLevel(level->archive);
    check(bytes.ok(), "the built level serialises");
    auto rebuilt = levelkit::checkLevel(*bytes, options);
    check(rebuilt.ok() && rebuilt->sound(), "the built level is sound");
    check(stableText(*rebuilt) == text, "the built level's text is the text it was built from");
    return 0;
}
