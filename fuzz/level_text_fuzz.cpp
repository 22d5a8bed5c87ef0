// Any bytes as the text form of a level: the reader never crashes, allocates no more than its
// limit, and a text it accepts describes a level whose own text builds it again byte for byte.
#include <cstdint>
#include <string>
#include <string_view>

#include <levelkit/levelkit.hpp>

#include "fuzz_support.hpp"

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzzsupport::kMaxInputSize) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const levelkit::TextReadOptions options{.compressionLevel = fuzzsupport::kFastLevel,
                                            .maxDecodedBytes = fuzzsupport::kMaxDecodedBytes};
    auto level = levelkit::levelFromText(text, "fuzz.txt", options);
    if (!level) {
        const levelkit::TextError& error = level.error();
        check(error.kind == levelkit::TextErrorKind::System || error.line >= 1,
              "a fault of the text names a line");
        return 0;
    }
    auto bytes = levelkit::serializeLevel(level->archive);
    check(bytes.ok(), "a level built from text serialises");
    auto again = levelkit::levelToText(*level);
    check(again.ok(), "a level built from text has a text");
    auto rebuilt = levelkit::levelFromText(*again, "", options);
    check(rebuilt.ok(), "the text of a built level builds");
    auto rebuiltBytes = levelkit::levelToBytes(*rebuilt, fuzzsupport::kFastEncode);
    auto firstBytes = levelkit::levelToBytes(*level, fuzzsupport::kFastEncode);
    check(rebuiltBytes.ok() && firstBytes.ok() && *rebuiltBytes == *firstBytes,
          "the text of a built level builds the same level");
    return 0;
}
