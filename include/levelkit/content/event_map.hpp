// Stream 1, the event map: one little-endian 32-bit EventWord per cell of the level's event grid,
// row after row with no gap. Its width and height are entry 3 of layerWidth and layerHeight in the
// level information.
//
//   bits  0-7   eventType      0 marks an empty cell
//   bits 12-16  triggerId      types of kind Trigger
//   bits 12-15  textId         types of kind Text and TextPair
//   bits 16-19  secondTextId   the TextPair type
//   bits 12-19  warpId         types of kind Warp
//
// The identifier fields overlap; the event type alone decides which one a word carries. Bits 8-11,
// 20-31 and the identifier bits of a type that carries none hold parameters nothing here reads.
//
// Threads: everything here may be called from several threads at once; a view is a plain value,
// and cells written through one view while another thread reads them must be ordered by the
// program, as for any memory.
#pragma once

#include <levelkit/base/cxx20.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include <levelkit/base/error.hpp>
#include <levelkit/base/export.hpp>

namespace levelkit {

using EventWord = std::uint32_t;

// One field of an EventWord: `width` bits from bit `shift` up.
struct EventField {
    unsigned shift;
    unsigned width;
};

inline constexpr EventField kEventTypeField{0, 8};
inline constexpr EventField kTriggerIdField{12, 5};
inline constexpr EventField kTextIdField{12, 4};
inline constexpr EventField kSecondTextIdField{16, 4};
inline constexpr EventField kWarpIdField{12, 8};

constexpr EventWord fieldMask(EventField field) {
    return ((EventWord{1} << field.width) - 1) << field.shift;
}

// Taking a word apart: the value of one field.
constexpr std::uint32_t fieldOf(EventWord word, EventField field) {
    return (word & fieldMask(field)) >> field.shift;
}

// Building a word: `word` with one field set to `value` and every other bit kept, so that an edit
// changes what it means to and carries the bits nothing interprets. Bits of `value` beyond the
// field's width are dropped, as a reader of the field would never see them.
constexpr EventWord withField(EventWord word, EventField field, std::uint32_t value) {
    return (word & ~fieldMask(field)) | ((value << field.shift) & fieldMask(field));
}

constexpr std::uint32_t eventType(EventWord word) {
    return fieldOf(word, kEventTypeField);
}
constexpr std::uint32_t triggerId(EventWord word) {
    return fieldOf(word, kTriggerIdField);
}
constexpr std::uint32_t textId(EventWord word) {
    return fieldOf(word, kTextIdField);
}
constexpr std::uint32_t secondTextId(EventWord word) {
    return fieldOf(word, kSecondTextIdField);
}
constexpr std::uint32_t warpId(EventWord word) {
    return fieldOf(word, kWarpIdField);
}

inline constexpr std::size_t kEventTypeCount = std::size_t{1} << kEventTypeField.width;
inline constexpr std::size_t kTriggerIdCount = std::size_t{1} << kTriggerIdField.width;
inline constexpr std::size_t kTextIdCount = std::size_t{1} << kTextIdField.width;
inline constexpr std::size_t kWarpIdCount = std::size_t{1} << kWarpIdField.width;

enum class EventIdKind : std::uint8_t { None, Trigger, Text, TextPair, Warp };

LEVELKIT_EXPORT EventIdKind eventIdKind(std::uint8_t type);

// A new word of event type `type` carrying `id` (and, for a TextPair, `secondId`) in the fields
// its kind reads, every other bit 0. Misuse when an identifier does not fit its field, or is not 0
// where the type carries none.
LEVELKIT_EXPORT Result<EventWord> makeEventWord(std::uint8_t type, std::uint32_t id = 0,
                                                std::uint32_t secondId = 0);

// The display name of an event type from the event catalogue, valid for the whole run; at most 32
// characters.
LEVELKIT_EXPORT std::string_view eventTypeName(std::uint8_t type);

inline constexpr std::size_t kEventNameWidth = 32;

// A read-only view of a loaded event map; it owns nothing and must not outlive its level.
struct EventMapView {
    std::span<const std::uint8_t> bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The same over bytes that may be changed, through setEventAt; it reads as an EventMapView.
struct MutableEventMapView {
    std::span<std::uint8_t> bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    operator EventMapView() const noexcept { return {bytes, width, height}; }
};

// The byte length that a width and a height need. The cell count always fits 64 bits, its bytes
// may not: such a map needs more than any buffer holds, so the size saturates.
constexpr std::uint64_t eventMapSize(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t cells = std::uint64_t{width} * height;
    constexpr std::uint64_t kMaxCells =
        std::numeric_limits<std::uint64_t>::max() / sizeof(EventWord);
    return cells > kMaxCells ? std::numeric_limits<std::uint64_t>::max()
                             : cells * sizeof(EventWord);
}

// A view of `bytes` as a map of `width` x `height` cells. Fails with EventMapTooShort (`actual` the
// bytes held, `expected` the bytes the cells need) when the bytes cannot hold them.
LEVELKIT_EXPORT Result<EventMapView> makeEventMapView(std::span<const std::uint8_t> bytes,
                                                      std::uint32_t width, std::uint32_t height);

// makeEventMapView over bytes that may be changed.
LEVELKIT_EXPORT Result<MutableEventMapView> makeMutableEventMapView(std::span<std::uint8_t> bytes,
                                                                    std::uint32_t width,
                                                                    std::uint32_t height);

// The word of cell (x, y); 0, an empty cell, for a cell outside the map or its bytes.
LEVELKIT_EXPORT EventWord eventAt(const EventMapView& map, std::uint32_t x, std::uint32_t y);

// Stores `word` in cell (x, y). Misuse for a cell outside the map (its argument named), and
// EventMapTooShort for a view whose bytes cannot hold its cells, which nothing changes.
LEVELKIT_EXPORT Status setEventAt(const MutableEventMapView& map, std::uint32_t x, std::uint32_t y,
                                  EventWord word);

}  // namespace levelkit
