// Calls the library cannot honour: each returns a Misuse error that says why, in every build, and
// writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <levelkit/levelkit.hpp>

#include "level_builder.hpp"
#include "level_file_view.hpp"
#include "test_support.hpp"

namespace {

using levelkit::ErrorKind;
using levelkit::LoadedLevel;

// Turns a Result of any type into a plain Status, either empty on success or holding the error, so
// every table row can return the same type whatever the call under test yields.
template <class T>
levelkit::Status statusOf(levelkit::Result<T> result) {
    if (result) {
        return {};
    }
    return std::move(result).error();
}

// Each row runs a library call that must fail with the expected kind, number and step. After each
// row the scratch folder is checked, so a row that created a file is caught at once.
TEST(Misuse, IsAnErrorValueAndWritesNothing) {
    const levelgen::Bytes file =
        levelgen::buildLevel(levelgen::sampleLevel(levelgen::kSmallVersion));
    testsupport::ScratchDir dir;
    // The path is never created beforehand. A folder that stays empty shows that no save or write
    // produced it, not even partly.
    const std::string path = dir.file("a.lvl");
    // Each row gets a fresh level loaded from the same bytes, so no row sees what an earlier row
    // released or reset. The flags are passed straight to testsupport::loadedLevel.
    const auto loaded = [&file](unsigned flags) { return testsupport::loadedLevel(file, flags); };
    struct Case {
        const char* name;
        std::function<levelkit::Status()> call;
        testsupport::ExpectedError expected;
    };
    // In the rows that damage or ask for one stream, the middle field of the expected error equals
    // that stream's index (2, 3, 1, 1). Rows that touch no stream expect -1.
    const Case cases[] = {
        {"saving a released level",
         [&] {
             LoadedLevel level = loaded(7);
             levelkit::releaseLevel(level);
             return levelkit::saveLevelFile(level, path);
         },
         {ErrorKind::Misuse, 0, levelkit::ErrorStep::Writing}},
        {"saving a level whose information was released",
         [&] {
             LoadedLevel level = loaded(levelkit::LoadInfo);
             // This dereference relies on LoadInfo having filled level.info. The level is then
             // saved with its information already released.
             levelkit::releaseLevelInfo(*level.info);
             return levelkit::saveLevelFile(level, path);
         },
         {ErrorKind::Misuse, 0, levelkit::ErrorStep::Encoding}},
        {"saving a level whose streams were released",
         [&] {
             LoadedLevel level = loaded(levelkit::LoadInfo | levelkit::LoadDictionary);
             // Only the archive's streams are released; the information and dictionary loaded with
             // them stay in place.
             levelkit::releaseStreams(level.archive);
             return levelkit::saveLevelFile(level, path);
         },
         {ErrorKind::Misuse, 0, levelkit::ErrorStep::Writing}},
        {"writing an archive with a missing stream",
         [&] {
             levelkit::LevelArchive archive = testsupport::parsedLevel(file);
             // The entry in streams still describes stream 2, but its data is gone, so the writer
             // meets an entry with nothing behind it.
             archive.streamData[2].reset();
             return levelkit::writeLevelFile(archive, path);
         },
         {ErrorKind::Misuse, 2, levelkit::ErrorStep::Writing}},
        {"serializing an archive with a missing stream",
         [&] {
             levelkit::LevelArchive archive = testsupport::parsedLevel(file);
             archive.streamData[3].reset();
             return statusOf(levelkit::serializeLevel(archive));
         },
         {ErrorKind::Misuse, 3, levelkit::ErrorStep::Writing}},
        {"serializing a stream its entry does not describe",
         [&] {
             levelkit::LevelArchive archive = testsupport::parsedLevel(file);
             // The stored data of stream 1 is left as parsed; only the size its entry claims is
             // changed, so the two disagree.
             archive.streams[1].compressedSize = 1;
             return statusOf(levelkit::serializeLevel(archive));
         },
         {ErrorKind::Misuse, 1, levelkit::ErrorStep::Writing}},
        {"decoding a released stream",
         [&] {
             levelkit::LevelArchive archive = testsupport::parsedLevel(file);
             levelkit::releaseStreams(archive);
             return statusOf(levelkit::decompressStream(archive, 1));
         },
         {ErrorKind::Misuse, 1, levelkit::ErrorStep::DecodingStream}},
        {"counting a view shorter than width x height",
         [] {
             const std::vector<std::uint8_t> bytes(15, 0);
             // The view is the bytes with width 2 and height 2. A view of this kind is a Misuse
             // for countEvents, while setEventAt further down refuses a shorter one with
             // EventMapTooShort.
             return statusOf(levelkit::countEvents({bytes, 2, 2}));
         },
         {ErrorKind::Misuse, 1, levelkit::ErrorStep::UsingEventMap}},
        {"swapping tiles without the dictionary",
         [&] {
             LoadedLevel level = loaded(levelkit::LoadInfo);
             // The level is loaded without LoadDictionary, and the swap list is empty. The refusal
             // can only come from the missing dictionary, not from the list.
             return levelkit::swapTiles(level, {});
         },
         {ErrorKind::Misuse, -1, levelkit::ErrorStep::SwappingTiles}},
        {"parsing a header shorter than its 262 bytes",
         [&] { return statusOf(levelkit::parseLevelHeader(std::span(file).first(100))); },
         {ErrorKind::Misuse, -1, levelkit::ErrorStep::ReadingFile}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // failsWith compares the status with the expected kind, number and step. The trace names
        // the row when it does not match.
        EXPECT_TRUE(testsupport::failsWith(c.call(), c.expected));
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

// A call with one argument out of range names it, its value and the valid range, and changes
// nothing: every stream number outside 0 to 3 (no wrapping), every cell outside the map, every
// dictionary slot outside the entries held, every identifier too wide for its field.
TEST(Misuse, NamesTheArgumentItsValueAndTheRange) {
    const levelgen::Bytes file =
        levelgen::buildLevel(levelgen::sampleLevel(levelgen::kSmallVersion));
    // This archive is never changed. Its serialized bytes are what every row's level must still
    // serialize to after the refused call.
    const levelkit::LevelArchive original = testsupport::parsedLevel(file);
    // Passed only in the compressStream rows. Its contents play no part in the errors those rows
    // expect.
    const std::vector<std::uint8_t> data(16, 7);
    struct Case {
        const char* name;
        std::function<levelkit::Status(LoadedLevel&)> call;
        levelkit::BadArgument expected;
        // A null message means the row does not check the message text; only the argument fields
        // are compared.
        const char* message;
    };
    // The level is ignored and the second id defaults to 0. Rows built on this check only the
    // error of makeEventWord, yet still go through the unchanged-level check.
    const auto word = [](std::uint8_t type, std::uint32_t id, std::uint32_t second = 0) {
        return statusOf(levelkit::makeEventWord(type, id, second));
    };
    const Case cases[] = {
        {"compressing stream 5",
         [&](LoadedLevel& level) { return levelkit::compressStream(level.archive, 5, data); },
         {"n", 5, 0, 3},
         "invalid call while compressing (n is 5, not 0 to 3)"},
        {"compressing stream -1",
         [&](LoadedLevel& level) { return levelkit::compressStream(level.archive, -1, data); },
         {"n", -1, 0, 3},
         nullptr},
        {"decoding stream -1",
         [](LoadedLevel& level) { return statusOf(levelkit::decompressStream(level.archive, -1)); },
         {"n", -1, 0, 3},
         "invalid call while decoding (n is -1, not 0 to 3)"},
        {"compression level 10",
         [&](LoadedLevel& level) { return levelkit::compressStream(level.archive, 1, data, 10); },
         {"compressionLevel", 10, 0, 9},
         "invalid call while compressing (compressionLevel is 10, not 0 to 9)"},
        {"encoding at level -1",
         [](LoadedLevel& level) { return levelkit::encodeLevel(level, {.compressionLevel = -1}); },
         {"compressionLevel", -1, 0, 9},
         nullptr},
        {"a cell right of the map",
         [](LoadedLevel& level) {
             const levelkit::MutableEventMapView map = *levelkit::mutableEventMapOf(level);
             // map.width is the first column past the map. The expected value and range are 0s
             // because the width comes from the sample level.
             return levelkit::setEventAt(map, map.width, 0, 1);
         },
         {"x", 0, 0, 0},
         nullptr},
        {"a cell below the map",
         [](LoadedLevel& level) {
             const levelkit::MutableEventMapView map = *levelkit::mutableEventMapOf(level);
             return levelkit::setEventAt(map, 0, map.height + 5, 1);
         },
         {"y", 0, 0, 0},
         nullptr},
        {"a dictionary entry past the last",
         [](LoadedLevel& level) {
             const std::size_t entries = levelkit::entryCount(level.dictionary);
             // entries + 2 lies beyond the last entry whatever the sample level holds. That is why
             // only the name "entry" is pinned.
             return levelkit::setTileAt(level.dictionary, entries + 2, 0, 1);
         },
         {"entry", 0, 0, 0},
         nullptr},
        {"a dictionary slot past the fourth",
         [](LoadedLevel& level) { return levelkit::setTileAt(level.dictionary, 0, 4, 1); },
         {"slot", 4, 0, 3},
         "invalid call while using the tile dictionary (slot is 4, not 0 to 3)"},
        {"a trigger id too wide",
         [&](LoadedLevel&) { return word(95, 32); },
         {"id", 32, 0, 31},
         "invalid call while using the event map (id is 32, not 0 to 31)"},
        {"an id on a type that carries none",
         [&](LoadedLevel&) { return word(1, 1); },
         {"id", 1, 0, 0},
         nullptr},
        {"a second text id too wide",
         [&](LoadedLevel&) { return word(201, 0, 16); },
         {"secondId", 16, 0, 15},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedLevel level = testsupport::loadedLevel(file, 7);
        const levelkit::Status status = c.call(level);
        // An ASSERT here ends the whole test, not just this row. error() is read only from a
        // failed status.
        ASSERT_FALSE(status.ok());
        const levelkit::Error& error = status.error();
        EXPECT_EQ(error.kind, ErrorKind::Misuse);
        // The argument must be present before its name, value and range are read through ->.
        ASSERT_TRUE(error.argument.has_value());
        EXPECT_EQ(error.argument->name, c.expected.name);
        // Cases whose value and range depend on the sample level give 0s: only the name is pinned,
        // and the value is checked to lie outside the range.
        if (c.expected.maximum != 0 || c.expected.value != 0) {
            EXPECT_EQ(error.argument->value, c.expected.value);
            EXPECT_EQ(error.argument->minimum, c.expected.minimum);
            EXPECT_EQ(error.argument->maximum, c.expected.maximum);
        }
        // For "compressing stream 5" the value is 5 and the range is 0 to 3, so 5 > 3 holds. The
        // same check covers rows whose exact numbers are left as 0s.
        EXPECT_TRUE(error.argument->value < error.argument->minimum ||
                    error.argument->value > error.argument->maximum);
        if (c.message != nullptr) {
            // The text follows the pattern "invalid call while <step> (<name> is <value>, not
            // <min> to <max>)", built from the same fields checked above.
            EXPECT_EQ(error.message(), c.message);
        }
        // Comparing whole serialized files catches any change that a refused call made to the
        // streams. Both serializations are assumed to succeed.
        EXPECT_TRUE(*levelkit::serializeLevel(level.archive) ==
                    *levelkit::serializeLevel(original));
    }
}

// A view whose bytes are shorter than its cells: a write is refused, not dropped.
TEST(Misuse, SetEventAtOnAViewShorterThanItsCells) {
    std::vector<std::uint8_t> bytes(12, 0);
    const levelkit::MutableEventMapView map{bytes, 2, 2};
    // The 2x2 view over 12 bytes is written at (1, 1), its last cell. The view is too short for
    // that cell, and the error kind is EventMapTooShort, not Misuse.
    const levelkit::Status status = levelkit::setEventAt(map, 1, 1, 0x2A);
    EXPECT_TRUE(testsupport::failsWith(
        status, {ErrorKind::EventMapTooShort, 1, levelkit::ErrorStep::UsingEventMap}));
    // All bytes still being zero shows that no part of the value was written before the refusal.
    EXPECT_TRUE(std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0; }));
}

// A view of a temporary level would dangle: the overloads that take one are deleted.
template <class Level>
concept ViewsOf = requires(Level&& level) {
    // The concept holds only when the call compiles for that value category of level. This lets a
    // static_assert check which overloads exist.
    levelkit::eventMapOf(std::forward<Level>(level));
};
template <class Level>
concept MutableViewsOf = requires(Level&& level) {
    levelkit::mutableEventMapOf(std::forward<Level>(level));
};
static_assert(ViewsOf<const LoadedLevel&> && ViewsOf<LoadedLevel&>);
// Both non-const and const rvalue levels must fail to compile, so neither kind of temporary can
// yield a view.
static_assert(!ViewsOf<LoadedLevel> && !ViewsOf<const LoadedLevel>);
// Only a non-const lvalue is required to give a mutable view; a temporary must not.
static_assert(MutableViewsOf<LoadedLevel&> && !MutableViewsOf<LoadedLevel>);

}  // namespace
