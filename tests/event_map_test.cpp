/*
 * Checks the 32-bit event word and the views over a level's event map. The type sits in bits 0-7,
 * and the trigger (bits 12-16), text (12-15), second text (16-19) and warp (12-19) fields overlap
 * above it; eventIdKind, given only the type, says which of them a reader may use, and
 * makeEventWord refuses identifiers the kind does not take or that do not fit. eventMapOf and
 * mutableEventMapOf need both the info and the event bytes of a LoadedLevel, require four bytes
 * per cell without overflow, and view that same buffer, so setEventAt edits it in place, row after
 * row.
 */
#include <levelkit/content/event_map.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <vector>

#include <levelkit/level/loaded_level.hpp>

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

using levelkit::EventIdKind;
using levelkit::EventWord;

// Every accessor is read on every word, since none of them looks at the type: the kind alone says
// which of the overlapping fields a reader may use.
struct WordCase {
    const char* what;
    EventWord word;
    EventIdKind kind;
    // Expected results of eventType, triggerId, textId, secondTextId and warpId, in that order;
    // e.g. 95|0x1F000 has 0x1F in bits 12-16, so trigger reads 31, text the low four of those bits
    // as 15, second text bit 16 as 1, and warp all of bits 12-19 as 0x1F.
    std::uint32_t type, trigger, text, secondText, warp;
};

TEST(EventWord, FieldsAndKinds) {
    const WordCase cases[] = {
        {"trigger takes bit 16", 95 | 0x1F000, EventIdKind::Trigger, 95, 31, 15, 1, 0x1F},
        {"text stops at bit 15", 207 | 0x1F000, EventIdKind::Text, 207, 31, 15, 1, 0x1F},
        {"text pair", 201 | (2u << 12) | (1u << 16), EventIdKind::TextPair, 201, 0x12, 2, 1, 0x12},
        {"200 is a single text", 200 | (2u << 12) | (1u << 16), EventIdKind::Text, 200, 0x12, 2, 1,
         0x12},
        {"warp takes bits 12-19", 240 | 0xFF000, EventIdKind::Warp, 240, 31, 15, 15, 255},
        {"trigger rock carries nothing", 21 | 0xFFFFFF00, EventIdKind::None, 21, 31, 15, 15, 255},
        {"area id carries nothing", 242 | 0x5A000, EventIdKind::None, 242, 0x1A, 10, 5, 0x5A},
        {"empty cell with high bits", 0xFFFFFF00, EventIdKind::None, 0, 31, 15, 15, 255},
        {"bits 8-11 and 20-31 are no field", 95 | 0xFFF00F00, EventIdKind::Trigger, 95, 0, 0, 0, 0},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t type = levelkit::eventType(c.word);
        EXPECT_EQ(type, c.type);
        // The kind is taken from the type byte alone, so no identifier bits in the word can change
        // it.
        EXPECT_EQ(levelkit::eventIdKind(static_cast<std::uint8_t>(type)), c.kind);
        EXPECT_EQ(levelkit::triggerId(c.word), c.trigger);
        EXPECT_EQ(levelkit::textId(c.word), c.text);
        EXPECT_EQ(levelkit::secondTextId(c.word), c.secondText);
        EXPECT_EQ(levelkit::warpId(c.word), c.warp);
    }
}

// A word built for a type reads back through the fields its kind names; setting a field keeps
// every bit outside it.
TEST(EventWord, BuildAndTakeApart) {
    struct Case {
        const char* what;
        std::uint8_t type;
        std::uint32_t id, secondId;
        // Empty when makeEventWord must fail with Misuse: an identifier too wide for its field,
        // one given to a type that takes none, or a second text for the single-text type 200.
        std::optional<EventWord> word;  // none: Misuse
    };
    const Case cases[] = {
        {"trigger 31 takes bit 16", 95, 31, 0, 95 | 0x1F000},
        {"trigger 32 does not fit", 95, 32, 0, std::nullopt},
        {"text 15", 207, 15, 0, 207 | 0xF000},
        {"text 16 does not fit", 207, 16, 0, std::nullopt},
        {"text pair", 201, 2, 1, 201 | (2u << 12) | (1u << 16)},
        {"second text 16 does not fit", 201, 2, 16, std::nullopt},
        {"a single text takes no second", 200, 2, 1, std::nullopt},
        {"warp 255", 240, 255, 0, 240 | 0xFF000},
        {"warp 256 does not fit", 230, 256, 0, std::nullopt},
        {"no identifier for a coin", 45, 0, 0, 45},
        {"a coin carries none", 45, 1, 0, std::nullopt},
        {"empty cell", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const levelkit::Result<EventWord> word = levelkit::makeEventWord(c.type, c.id, c.secondId);
        ASSERT_EQ(word.ok(), c.word.has_value());
        if (!word) {
            EXPECT_EQ(word.error().kind, levelkit::ErrorKind::Misuse);
            continue;
        }
        EXPECT_EQ(*word, *c.word);
    }

    constexpr EventWord kAllSet = 0xFFFFFFFF;
    // withField replaces only the field's bits: in an all-ones word the low byte becomes 0x2D
    // (45), and trigger 3 writes 0011 into bits 12-15 and clears bit 16, giving 0xFFFE3FFF.
    static_assert(levelkit::withField(kAllSet, levelkit::kEventTypeField, 45) == 0xFFFFFF2D);
    static_assert(levelkit::withField(kAllSet, levelkit::kTriggerIdField, 3) == 0xFFFE3FFF);
    // A value wider than its field is cut to it: 0x1F in the four-bit second text field keeps 0xF,
    // giving 0xF0000.
    static_assert(levelkit::withField(0, levelkit::kSecondTextIdField, 0x1F) == 0xF0000);
    // The bits outside the warp field, here bits 8-11 and 20-31, do not leak into the value read
    // back.
    static_assert(levelkit::warpId(levelkit::withField(0xABC00F00, levelkit::kWarpIdField, 7)) ==
                  7);
}

TEST(EventWord, OnlyTheListedTypesCarryIdentifiers) {
    const std::set<int> trigger{95, 234, 246};
    const std::set<int> text{101, 114, 151, 195, 198, 199, 200, 207};
    const std::set<int> warp{230, 240};
    // Walks all 256 type bytes, so a type outside these sets that gains an identifier kind fails
    // here; 201 is the only text pair.
    for (int type = 0; type < 256; ++type) {
        EventIdKind expected = EventIdKind::None;
        if (trigger.contains(type)) {
            expected = EventIdKind::Trigger;
        } else if (text.contains(type)) {
            expected = EventIdKind::Text;
        } else if (warp.contains(type)) {
            expected = EventIdKind::Warp;
        } else if (type == 201) {
            expected = EventIdKind::TextPair;
        }
        EXPECT_EQ(levelkit::eventIdKind(static_cast<std::uint8_t>(type)), expected) << type;
    }
}

TEST(EventCatalogue, Names) {
    const std::pair<int, std::string_view> named[] = {
        {0, "NULL"},
        {58, "TNT (armed explosive, no pickup)"},
        {95, "Scenery Trigger Crate"},
        {105, "Bee"},
        {201, "Villain (robot boss)"},
        {230, "Warp"},
        {255, "MCE Event"},
    };
    for (const auto& [type, name] : named) {
        EXPECT_EQ(levelkit::eventTypeName(static_cast<std::uint8_t>(type)), name) << type;
    }

    // Every name fits the report's 32-character column, and only type 58 fills it.
    std::set<int> empty;
    for (int type = 0; type < 256; ++type) {
        const std::string_view name = levelkit::eventTypeName(static_cast<std::uint8_t>(type));
        EXPECT_GE(name.size(), 3u) << type;
        // Type 58's name is exactly 32 characters, the only one that fills the column; every other
        // name is shorter.
        EXPECT_EQ(name.size() == 32, type == 58) << type;
        EXPECT_LE(name.size(), 32u) << type;
        EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char ch) {
            return std::isprint(static_cast<unsigned char>(ch)) != 0;
        })) << type;
        if (name == "EMPTY") {
            empty.insert(type);
        }
    }
    // Exactly these six types are named EMPTY; any other type taking or losing that name fails
    // here.
    EXPECT_EQ(empty, (std::set<int>{32, 82, 239, 243, 247, 254}));
}

// A level in memory holding what a load with LoadInfo and LoadEvents would give.
levelkit::LoadedLevel levelWith(std::uint32_t width, std::uint32_t height, std::size_t eventBytes) {
    // Builds the level directly: only the event layer's width and height are set in info, and
    // events holds eventBytes zero bytes, so every cell reads 0 until it is written.
    levelkit::LoadedLevel level;
    level.info.emplace();
    level.info->layerWidth[levelkit::kEventLayer] = width;
    level.info->layerHeight[levelkit::kEventLayer] = height;
    level.events = std::move(*levelkit::ByteBuffer::copyOf(std::vector<std::uint8_t>(eventBytes)));
    return level;
}

TEST(EventMapOf, RefusesAMapShorterThanItsCells) {
    struct Case {
        std::uint32_t width, height;
        std::size_t bytes;
        bool accepted;
    };
    // Each cell takes four bytes, so 2 x 2 needs 16: 15 is refused, 17 accepted. The size must be
    // computed without wrapping: 65536 x 65536 cells, or 0x40000000 cells of four bytes, come to
    // zero in 32 bits and 0x80000000 squared cells of four bytes to zero in 64 bits, which would
    // match an empty or tiny buffer, yet every one must be refused.
    const Case cases[] = {
        {2, 2, 16, true},
        {2, 2, 15, false},
        {2, 2, 17, true},  // bytes past the last cell are never visited
        {0, 5, 0, true},
        {5, 0, 0, true},
        {65536, 65536, 0, false},   // 2^32 cells: zero in 32-bit arithmetic
        {0x40000000, 1, 0, false},  // 2^32 bytes: zero in 32-bit arithmetic
        {0xFFFFFFFF, 0xFFFFFFFF, 64, false},
        {0x80000000, 0x80000000, 64, false},  // 2^64 bytes: zero in 64-bit arithmetic
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.bytes);
        const levelkit::LoadedLevel level = levelWith(c.width, c.height, c.bytes);
        const levelkit::Result<levelkit::EventMapView> map = levelkit::eventMapOf(level);
        ASSERT_EQ(map.ok(), c.accepted);
        if (!map) {
            EXPECT_EQ(map.error().kind, levelkit::ErrorKind::EventMapTooShort);
        } else {
            EXPECT_EQ(map->width, c.width);
            EXPECT_EQ(map->height, c.height);
            // The view points into the level's own event buffer rather than a copy.
            EXPECT_EQ(map->bytes.data(), level.events->data());
        }
    }

    // Either missing part makes the view Misuse, before any size is checked.
    levelkit::LoadedLevel noInfo = levelWith(1, 1, 4);
    noInfo.info.reset();
    EXPECT_EQ(levelkit::eventMapOf(noInfo).error().kind, levelkit::ErrorKind::Misuse);
    levelkit::LoadedLevel noEvents = levelWith(1, 1, 4);
    noEvents.events.reset();
    EXPECT_EQ(levelkit::eventMapOf(noEvents).error().kind, levelkit::ErrorKind::Misuse);
}

// Cells set through the mutable view read back, and nothing is written outside the map.
TEST(EventMapOf, CellsChangeInPlace) {
    // 3 x 2 cells need 24 bytes; the four extra bytes at 24-27 show any write past the map.
    levelkit::LoadedLevel level = levelWith(3, 2, 28);
    const levelkit::Result<levelkit::MutableEventMapView> map = levelkit::mutableEventMapOf(level);
    ASSERT_TRUE(testsupport::succeeded(map));
    // Cell (2, 1) is index 1*3+2 = 5, so its word lands at bytes 20-23, least significant byte
    // first, as the subspan check below reads it.
    EXPECT_TRUE(levelkit::setEventAt(*map, 2, 1, 0xA1B2C3D4));
    EXPECT_TRUE(levelkit::setEventAt(*map, 0, 0, 45));
    EXPECT_EQ(levelkit::eventAt(*map, 2, 1), 0xA1B2C3D4u);
    EXPECT_EQ(levelkit::eventAt(*map, 0, 0), 45u);
    EXPECT_TRUE(testsupport::bytesOf(level.events->span().subspan(20)) ==
                (levelgen::Bytes{0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0, 0}));
    // x equal to the width, y equal to the height, and the largest coordinates all lie outside the
    // map and must be refused as Misuse.
    for (const auto& [x, y] : {std::pair{3u, 0u}, {0u, 2u}, {0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        EXPECT_EQ(levelkit::setEventAt(*map, x, y, 1).error().kind, levelkit::ErrorKind::Misuse);
    }
    EXPECT_EQ(level.events->span()[24], 0u);  // the byte past the last cell

    levelkit::LoadedLevel noInfo = levelWith(1, 1, 4);
    noInfo.info.reset();
    EXPECT_EQ(levelkit::mutableEventMapOf(noInfo).error().kind, levelkit::ErrorKind::Misuse);
    levelkit::LoadedLevel shortMap = levelWith(2, 2, 15);
    EXPECT_EQ(levelkit::mutableEventMapOf(shortMap).error().kind,
              levelkit::ErrorKind::EventMapTooShort);
}

// The geometry sits at the same stream-0 offsets in both layouts, and cells run row after row.
TEST(EventMapOf, SameMapFromBothLayouts) {
    const std::uint32_t width = 5;
    const std::uint32_t height = 3;
    // makeEventMap takes (cell index, word) pairs in row-major order: with width 5, index 5 is (0,
    // 1) and 13 is 2*5+3, i.e. (3, 2).
    const levelgen::Bytes events = levelgen::makeEventMap(
        width, height, {{0, 95 | (3u << 12)}, {4, 45}, {5, 230}, {13, 0xABCDEF01}, {14, 21}});
    // Stream 0 is rebuilt in each layout with the same 5 x 3 geometry and stream 1 replaced by
    // this map, so the view must read the same cells from both.
    for (const std::uint16_t version : {levelgen::kSmallVersion, levelgen::kLargeVersion}) {
        SCOPED_TRACE(version);
        levelgen::LevelParts parts = levelgen::sampleLevel(version);
        levelgen::InfoParts info;
        info.version = version;
        info.eventWidth = width;
        info.eventHeight = height;
        info.opaqueSeed = 5;
        parts.streams[0].decoded = levelgen::makeLevelInfo(info);
        parts.streams[1].decoded = events;
        const levelkit::LoadedLevel level = testsupport::loadedLevel(
            levelgen::buildLevel(parts), levelkit::LoadInfo | levelkit::LoadEvents);
        const levelkit::Result<levelkit::EventMapView> map = levelkit::eventMapOf(level);
        ASSERT_TRUE(testsupport::succeeded(map));
        EXPECT_EQ(map->width, width);
        EXPECT_EQ(map->height, height);
        EXPECT_EQ(levelkit::eventAt(*map, 0, 0), 95 | (3u << 12));
        EXPECT_EQ(levelkit::eventAt(*map, 4, 0), 45u);
        EXPECT_EQ(levelkit::eventAt(*map, 0, 1), 230u);
        EXPECT_EQ(levelkit::eventAt(*map, 3, 2), 0xABCDEF01u);
        EXPECT_EQ(levelkit::eventAt(*map, 4, 2), 21u);
        EXPECT_EQ(levelkit::eventAt(*map, 1, 1), 0u);
    }
}

}  // namespace
