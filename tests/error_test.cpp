// Failures as facts: each failing step says what it was doing, which stream and which file, and the
// sizes it found, and message() words those facts as one sentence without the command's lines.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <levelkit/levelkit.hpp>

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

using levelkit::Error;
using levelkit::ErrorKind;
using levelkit::ErrorStep;

// The facts a failure is expected to carry, compared one by one with the Error a case produces;
// stream is -1 where no stream is involved, path is empty for input given in memory, and the three
// optional numbers stay empty unless the failing step measured something.
struct Facts {
    ErrorKind kind;
    ErrorStep step;
    int stream;
    std::string path;
    std::optional<std::uint64_t> offset;
    std::optional<std::uint64_t> expected;
    std::optional<std::uint64_t> actual;
    std::string message;
};

// Returns the error of a result that must have failed; if it unexpectedly succeeded, the EXPECT
// records that and a default Error comes back, so the case then fails on its fields instead of
// reading an error that is not there.
template <class T>
Error errorOf(const levelkit::Result<T>& result) {
    EXPECT_FALSE(result.ok());
    return result ? Error{} : result.error();
}

TEST(Error, EveryFailureCarriesItsFactsAndOneSentence) {
    testsupport::ScratchDir dir;
    const std::string missing = dir.file("castle.lvl");
    const std::string corrupt = dir.file("corrupt.lvl");
    levelgen::writeFile(corrupt, levelgen::buildLevel(*levelgen::damagedLevel("stream-corrupt")));
    const std::string shortInfo = dir.file("short.lvl");
    levelgen::writeFile(shortInfo, levelgen::buildLevel(*levelgen::damagedLevel("info-too-short")));
    const levelgen::Bytes sample = levelgen::buildLevel(levelgen::sampleLevel(0x202));
    // The first 300 bytes of a sound level, viewed in place; the lambdas below capture it by
    // reference, so sample must outlive the cases. The error should name the full size as needed
    // and 300 as found.
    const std::span<const std::uint8_t> cut = std::span(sample).first(300);

    struct Case {
        const char* name;
        std::function<Error()> fail;
        Facts facts;
    };
    const Case cases[] = {
        {"a missing file",
         [&] { return errorOf(levelkit::readLevelFile(missing)); },
         {ErrorKind::CannotOpen,
          ErrorStep::ReadingFile,
          -1,
          missing,
          {},
          {},
          {},
          missing + ": cannot open (No such file or directory)"}},
        {"a level in memory cut short",
         [&] { return errorOf(levelkit::parseLevel(cut)); },
         {ErrorKind::ShortFile,
          ErrorStep::ReadingFile,
          -1,
          "",
          {},
          sample.size(),
          300,
          "the level is shorter than its header and streams (300 bytes, " +
              std::to_string(sample.size()) + " needed)"}},
        {"a stream that does not decode, loaded from a file",
         [&] { return errorOf(levelkit::loadLevelFile(corrupt, levelkit::LoadEvents)); },
         {ErrorKind::StreamCorrupt,
          ErrorStep::DecodingStream,
          1,
          corrupt,
          {},
          {},
          {},
          corrupt + ": stream 1 does not decode (corrupt data)"}},
        {"level information shorter than its layout",
         [&] { return errorOf(levelkit::loadLevelFile(shortInfo, levelkit::LoadInfo)); },
         {ErrorKind::InfoTooShort,
          ErrorStep::ParsingInfo,
          0,
          shortInfo,
          {},
          34029,
          34028,
          shortInfo + ": the level information is shorter than its layout (34028 bytes, 34029 "
                      "needed)"}},
        {"a swap list with a letter",
         [] {
             // The parser stops at the first byte that is neither digit nor separator: '1', ' ',
             // '2', '\n' and '3' take offsets 0 to 4, so 'x' is byte 5, the offset the message
             // names.
             const std::string text = "1 2\n3x";
             return errorOf(levelkit::parseSwapList(
                 std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
         },
         {ErrorKind::BadSwapList,
          ErrorStep::ParsingSwapList,
          -1,
          "",
          5,
          {},
          {},
          "not a swap list (byte 5 is neither a digit nor a separator)"}},
        {"nothing to compress",
         [] {
             // A default archive and an empty span for stream 2; the error carries 0 as the size
             // found.
             levelkit::LevelArchive archive;
             const levelkit::Status compressed = levelkit::compressStream(archive, 2, {});
             return compressed ? Error{} : compressed.error();
         },
         {ErrorKind::EmptyInput,
          ErrorStep::Compressing,
          2,
          "",
          {},
          {},
          0,
          "stream 2 has nothing to compress"}},
        {"a write into a missing folder",
         [&] {
             // The folder "none" is never created, so opening the target fails and the system's
             // reason appears in the message.
             const levelkit::Status written = levelkit::writeLevelFile(
                 testsupport::parsedLevel(sample), dir.file("none/castle.lvl"));
             return written ? Error{} : written.error();
         },
         {ErrorKind::WriteFailed,
          ErrorStep::Writing,
          -1,
          dir.file("none/castle.lvl"),
          {},
          {},
          {},
          dir.file("none/castle.lvl") + ": cannot write (No such file or directory)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Error error = c.fail();
        const Facts& want = c.facts;
        // Comparing the names rather than the enum values makes a mismatch print as readable text.
        EXPECT_EQ(levelkit::errorKindName(error.kind), levelkit::errorKindName(want.kind));
        EXPECT_EQ(levelkit::errorStepName(error.step), levelkit::errorStepName(want.step));
        EXPECT_EQ(error.stream, want.stream);
        EXPECT_EQ(error.path, want.path);
        EXPECT_EQ(error.offset, want.offset);
        EXPECT_EQ(error.expected, want.expected);
        EXPECT_EQ(error.actual, want.actual);
        // The sentence is checked in full after the fields, so a case with the right facts but
        // different wording still fails.
        EXPECT_EQ(error.message(), want.message);
    }
}

}  // namespace
