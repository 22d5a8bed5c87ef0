// Reading the text form back into a level. Every line names what it sets, so lines are taken in
// any order: each is parsed on its own into what it gives (a block's piece at an offset, an event,
// a dictionary entry), and the level is put together once the whole text is read, when the
// version, and with it the layout, and the event map's size are known.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <levelkit/archive/level_archive.hpp>
#include <levelkit/content/event_map.hpp>
#include <levelkit/content/level_info.hpp>
#include <levelkit/text/level_text.hpp>

#include "base/byte_buffer_access.hpp"
#include "support/format.hpp"
#include "text/text_form.hpp"

namespace levelkit {
namespace {

// A stream's decoded length is a 32-bit field of the stream table.
constexpr std::uint64_t kMaxStreamBytes = std::numeric_limits<std::uint32_t>::max();

// A fault of the line being read, thrown from deep in the parsing and caught at the reader's edge,
// where it becomes a TextError.
struct Fault {
    // `line` and `column` are copied from a Place, both counted from 1. `what` becomes the message
    // of the TextError.
    TextErrorKind kind;
    std::uint64_t line;
    std::uint64_t column;
    std::string what;
};

// Where a fact came from, for the messages that point back at it.
struct Place {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

// One line being read, left to right.
class Cursor {
public:
    Cursor(std::string_view text, std::uint64_t line) : text_(text), line_(line) {}

    // Columns count bytes from 1, so a fault at the very start of a line reports column 1.
    Place place() const { return {line_, pos_ + 1}; }
    bool atEnd() const { return pos_ == text_.size(); }
    std::string_view rest() const { return text_.substr(pos_); }

    // Consumes `literal` only on a match and leaves the position unchanged otherwise, so callers
    // can try one literal after another on the same cursor.
    bool take(std::string_view literal) {
        if (!rest().starts_with(literal)) {
            return false;
        }
        pos_ += literal.size();
        return true;
    }

    void expect(std::string_view literal) {
        if (!take(literal)) {
            fail(TextErrorKind::Syntax,
                 formatText("expected \"%.*s\"", static_cast<int>(literal.size()), literal.data()));
        }
    }

    void end() {
        if (!atEnd()) {
            fail(TextErrorKind::Syntax, "expected the end of the line");
        }
    }

    // A decimal number of at most `max`.
    std::uint64_t decimal(std::uint64_t max, std::string_view what) {
        // The start is kept so that a fault can rewind to it and report the number's first column.
        const std::size_t start = pos_;
        std::uint64_t value = 0;
        while (!atEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
            // Checks, before multiplying, that value * 10 + digit stays within max. Example with
            // max 65535: in "65536", after 6553 comes digit 6, and (65535 - 6) / 10 = 6552 < 6553,
            // so it fails; in "65535", (65535 - 5) / 10 = 6553 is not below 6553, so it passes.
            // The test digit > max catches a single digit above a small max, such as "4" where the
            // max is 3.
            if (digit > max || value > (max - digit) / 10) {
                pos_ = start;
                fail(TextErrorKind::TooLarge,
                     formatText("%.*s is larger than %llu", static_cast<int>(what.size()),
                                what.data(), static_cast<unsigned long long>(max)));
            }
            value = value * 10 + digit;
            ++pos_;
        }
        // No digit at all, for example a letter or a sign where the number belongs, is a syntax
        // fault rather than zero.
        if (pos_ == start) {
            fail(TextErrorKind::Syntax,
                 formatText("expected %.*s", static_cast<int>(what.size()), what.data()));
        }
        return value;
    }

    // From 1 to `maxDigits` hex digits.
    std::uint64_t hex(int maxDigits, std::string_view what) {
        const std::size_t start = pos_;
        std::uint64_t value = 0;
        while (!atEnd()) {
            const int digit = hexDigit(text_[pos_]);
            if (digit < 0) {
                break;
            }
            // The count is checked before the next digit is taken, so exactly maxDigits digits
            // pass and one more hex digit fails. Leading zeros count too: "0001" fails with
            // maxDigits 2. At most 16 digits fit 64 bits.
            if (static_cast<int>(pos_ - start) == maxDigits) {
                pos_ = start;
                fail(TextErrorKind::Syntax,
                     formatText("expected %.*s, at most %d hex digits",
                                static_cast<int>(what.size()), what.data(), maxDigits));
            }
            value = value * 16 + static_cast<std::uint64_t>(digit);
            ++pos_;
        }
        if (pos_ == start) {
            fail(TextErrorKind::Syntax,
                 formatText("expected %.*s in hex", static_cast<int>(what.size()), what.data()));
        }
        return value;
    }

    // Reports at the current position; failAt below serves callers that kept an earlier Place.
    [[noreturn]] void fail(TextErrorKind kind, std::string what) const {
        failAt(kind, place(), std::move(what));
    }

    // Every fault of reading or assembly is thrown as a Fault, and only levelFromText catches it.
    [[noreturn]] static void failAt(TextErrorKind kind, Place place, std::string what) {
        throw Fault{kind, place.line, place.column, std::move(what)};
    }

private:
    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    std::string_view text_;
    std::uint64_t line_;
    std::size_t pos_ = 0;
};

// A block of bytes or words as its lines give it: pieces at offsets, put in place at the end.
template <class Item>
struct Block {
    // `first` records items.size() when the piece began, so the items of each non-zero piece sit
    // consecutively in `items`, in line order.
    struct Piece {
        std::uint64_t offset;
        std::uint64_t count;
        Place place;
        bool zeros;         // a run of `count` zeros, of version 2
        std::size_t first;  // its items in `items`, unless `zeros`
    };
    std::vector<Piece> pieces;
    std::vector<Item> items;
    // The sum of the counts of all pieces so far, which readBlock keeps within one stream's size.
    std::uint64_t total = 0;
};

using ByteBlock = Block<std::uint8_t>;
using WordBlock = Block<std::uint32_t>;

struct Event {
    std::uint64_t cell;  // y * width + x, once the width is known
    std::uint32_t x;
    std::uint32_t y;
    EventWord word;
    Place place;
};

struct Entry {
    std::uint64_t index;
    std::array<TileRef, kTileRefsPerEntry> refs;
    Place place;
};

struct Animation {
    std::uint64_t index;
    AnimRecord record;
    Place place;
};

// A field given once, by a line.
template <class T>
struct Single {
    // Stays empty until setOnce fills it. `place` is the line that gave the value, quoted if a
    // second line gives it again.
    std::optional<T> value;
    Place place;
};

// Everything a text gives, before it is put together.
struct Parts {
    Single<std::uint16_t> version;
    Single<std::uint32_t> declaredSize;
    Single<std::uint32_t> checksum;
    std::array<Single<StreamEntry>, kStreamCount> streams;
    ByteBlock opaqueA, opaqueB, opaqueC, opaqueD, opaqueE;
    ByteBlock opaqueHead, opaqueMiddle, opaqueTail, tileBytes1, tileBytes2, tileBytes3,
        trailingBlock, stream3;
    WordBlock opaqueLayer, tileWords;
    Single<std::uint16_t> animCount;
    Single<std::array<std::uint32_t, kLayerCount>> layerWidth, layerHeight;
    std::vector<Animation> animations;
    std::vector<Event> events;
    std::vector<Entry> entries;
    // The number of lines read. Missing fields are reported on the line after it.
    std::uint64_t lastLine = 0;
};

// Exactly one of the two member pointers is set, and that choice decides whether the block's lines
// hold bytes or 32-bit words.
struct BlockLabel {
    std::string_view label;
    ByteBlock Parts::*bytes;
    WordBlock Parts::*words;
};

// readLine matches these labels only when a space or a colon follows them, so "header opaqueA"
// does not swallow a longer word.
constexpr std::array<BlockLabel, 15> kBlocks{{
    {"header opaqueA", &Parts::opaqueA, nullptr},
    {"header opaqueB", &Parts::opaqueB, nullptr},
    {"header opaqueC", &Parts::opaqueC, nullptr},
    {"header opaqueD", &Parts::opaqueD, nullptr},
    {"header opaqueE", &Parts::opaqueE, nullptr},
    {"info opaqueHead", &Parts::opaqueHead, nullptr},
    {"info opaqueMiddle", &Parts::opaqueMiddle, nullptr},
    {"info opaqueLayer", nullptr, &Parts::opaqueLayer},
    {"info opaqueTail", &Parts::opaqueTail, nullptr},
    {"info tileWords", nullptr, &Parts::tileWords},
    {"info tileBytes1", &Parts::tileBytes1, nullptr},
    {"info tileBytes2", &Parts::tileBytes2, nullptr},
    {"info tileBytes3", &Parts::tileBytes3, nullptr},
    {"info trailingBlock", &Parts::trailingBlock, nullptr},
    {"stream 3", &Parts::stream3, nullptr},
}};

// Parts of a level that the text shows but a level built from text cannot hold.
constexpr std::array<std::string_view, 7> kUnbuildable{
    "info beyond layout", "events beyond map", "dictionary tail",    "stream 0",
    "stream 1",           "stream 2",          "stream 3 compressed"};

// A second line for the same field is a Conflict at the new line, naming the first line, even if
// both lines give the same value.
template <class T>
void setOnce(Single<T>& single, T value, Place place, std::string_view name) {
    if (single.value) {
        Cursor::failAt(
            TextErrorKind::Conflict, place,
            formatText("%.*s is given twice, first on line %llu", static_cast<int>(name.size()),
                       name.data(), static_cast<unsigned long long>(single.place.line)));
    }
    single.value = value;
    single.place = place;
}

// parse walks the text once, line by line, filling parts_. Nothing is checked against the layout
// here; that waits for Assembler.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    Parts parse();

private:
    void readLine(std::string_view line, std::uint64_t number);
    template <class Item>
    void readBlock(Cursor& cursor, Place place, Block<Item>& block);
    void readVersion(Cursor& cursor, Place place);
    void readStreamEntry(Cursor& cursor, Place place);
    void readEvent(Cursor& cursor, Place place);
    void readTile(Cursor& cursor, Place place);
    void readAnimation(Cursor& cursor, Place place);
    TileRef readTileRef(Cursor& cursor);
    std::array<std::uint32_t, kLayerCount> readNumbers(Cursor& cursor);

    std::string_view text_;
    Parts parts_;
    // The text form's version from the first line, between kFirstTextVersion and
    // kLatestTextVersion.
    unsigned version_ = 0;
};

template <class Item>
void Reader::readBlock(Cursor& cursor, Place place, Block<Item>& block) {
    // A line is either "label: items", which starts at offset 0, or "label <hex offset>: items".
    // Example: "stream 3 1f: 00" puts one byte at offset 0x1f.
    std::uint64_t offset = 0;
    if (!cursor.take(":")) {
        cursor.expect(" ");
        offset = cursor.hex(16, "an offset");
        cursor.expect(":");
    }
    // The most items that fit one stream: 4294967295 bytes, or 1073741823 words.
    const std::uint64_t room = kMaxStreamBytes / sizeof(Item);
    typename Block<Item>::Piece piece{offset, 0, place, false, block.items.size()};
    // take(" ") consumes the space even when kZeros does not follow, which is why the loop below
    // asks for a space before the first item only if another one is still there.
    if (cursor.take(" ") && cursor.take(textform::kZeros)) {
        cursor.expect(" ");
        piece.zeros = true;
        piece.count = cursor.decimal(room, "a count of zeros");
        cursor.end();
    } else {
        while (!cursor.atEnd()) {
            // Every item after the first must follow a space. The first item may come straight
            // after the colon, as in "label:01 02", or after one or more spaces.
            if (piece.count != 0 || cursor.rest().front() == ' ') {
                cursor.expect(" ");
            }
            block.items.push_back(static_cast<Item>(
                cursor.hex(2 * sizeof(Item), sizeof(Item) == 1 ? "a byte" : "a 32-bit word")));
            ++piece.count;
        }
    }
    // The check covers the whole block across all of its pieces, not this piece alone. Example: a
    // byte block whose total is already 4294967290 has room for 5 more items, so a piece of 6
    // fails. The std::min keeps the subtraction from wrapping. Gaps and overlaps between pieces
    // are found later, in Assembler::blockSize.
    if (piece.count > room - std::min(room, block.total) || offset > room) {
        Cursor::failAt(TextErrorKind::TooLarge, place,
                       "the block is larger than a stream can be (4 GiB)");
    }
    block.total += piece.count;
    block.pieces.push_back(piece);
}

// Reads one number per layer, each after a space. The labels end with ":", so the space before the
// first number is read here too.
std::array<std::uint32_t, kLayerCount> Reader::readNumbers(Cursor& cursor) {
    std::array<std::uint32_t, kLayerCount> values{};
    for (std::uint32_t& value : values) {
        cursor.expect(" ");
        value = static_cast<std::uint32_t>(cursor.decimal(0xFFFFFFFF, "a number"));
    }
    cursor.end();
    return values;
}

void Reader::readVersion(Cursor& cursor, Place place) {
    // The line must also repeat the version as four hex digits and name its layout exactly as
    // layoutName gives it. Example: version 2 must go on with " (0x0002), ", then that name, then
    // " layout".
    const auto version = static_cast<std::uint16_t>(cursor.decimal(0xFFFF, "the version"));
    cursor.expect(formatText(" (0x%04x), %s layout", version, layoutName(version).data()));
    cursor.end();
    setOnce(parts_.version, version, place, "header version");
}

void Reader::readStreamEntry(Cursor& cursor, Place place) {
    // A number above kStreamCount - 1 fails inside decimal as TooLarge.
    const auto n = cursor.decimal(kStreamCount - 1, "a stream number from 0 to 3");
    cursor.expect(": ");
    StreamEntry entry;
    entry.compressedSize = static_cast<std::uint32_t>(cursor.decimal(0xFFFFFFFF, "a size"));
    cursor.expect(" compressed, ");
    entry.uncompressedSize = static_cast<std::uint32_t>(cursor.decimal(0xFFFFFFFF, "a size"));
    cursor.expect(" decoded");
    cursor.end();
    // Each stream is a field of its own, so each "header stream N" line may appear only once.
    setOnce(parts_.streams[n], entry, place,
            formatText("header stream %llu", static_cast<unsigned long long>(n)));
}

// `12` or `12+0x8000`: a tile number and the flag bits above it, whose sum is the stored value.
TileRef Reader::readTileRef(Cursor& cursor) {
    // The place is taken before the number, so an oversized sum is reported at the number's start.
    // Example: "12+0x8000" stores 0x800c, while "65535+0x1" adds up to 0x10000 and fails.
    const Place place = cursor.place();
    std::uint64_t value = cursor.decimal(0xFFFF, "a tile number");
    if (cursor.take("+0x")) {
        value += cursor.hex(4, "flag bits");
        // The flag bits are added, not ORed, so flags that overlap the tile number's bits change
        // the sum. The result must still fit 16 bits.
        if (value > 0xFFFF) {
            Cursor::failAt(TextErrorKind::TooLarge, place,
                           "the tile number and its flags add up to more than 0xffff");
        }
    }
    return static_cast<TileRef>(value);
}

void Reader::readEvent(Cursor& cursor, Place place) {
    // The line reads "X Y TYPE NAME", then the identifiers that the type's kind asks for, then an
    // optional " | 0x" word.
    Event event{};
    event.place = place;
    event.x = static_cast<std::uint32_t>(cursor.decimal(0xFFFFFFFF, "the column"));
    cursor.expect(" ");
    event.y = static_cast<std::uint32_t>(cursor.decimal(0xFFFFFFFF, "the row"));
    cursor.expect(" ");
    const Place typePlace = cursor.place();
    const auto type =
        static_cast<std::uint8_t>(cursor.decimal(kEventTypeCount - 1, "an event type"));
    cursor.expect(" ");
    // The name is checked against the number, not looked up. A line whose name disagrees with its
    // type fails instead of choosing a type by its name.
    const std::string_view name = eventTypeName(type);
    if (!cursor.take(name)) {
        cursor.fail(TextErrorKind::Syntax,
                    formatText("expected \"%.*s\", the name of event type %u",
                               static_cast<int>(name.size()), name.data(), type));
    }
    std::uint32_t id = 0;
    std::uint32_t second = 0;
    const EventIdKind kind = eventIdKind(type);
    if (kind != EventIdKind::None) {
        // Both tables are indexed by the kind's enumerator value. Entry 0, for None, is never
        // used, because None skips this block.
        static constexpr std::array<std::string_view, 5> kIdNames{"", " | trigger ", " | text ",
                                                                  " | text ", " | warp "};
        static constexpr std::array<EventField, 5> kIdFields{
            kEventTypeField, kTriggerIdField, kTextIdField, kTextIdField, kWarpIdField};
        const auto k = static_cast<std::size_t>(kind);
        cursor.expect(kIdNames[k]);
        // The identifier's limit follows its field's bit width: a width of 8 allows 0 to 255.
        const std::uint64_t idMax = (std::uint64_t{1} << kIdFields[k].width) - 1;
        id = static_cast<std::uint32_t>(cursor.decimal(idMax, "an identifier"));
        if (kind == EventIdKind::TextPair) {
            cursor.expect(" ");
            second = static_cast<std::uint32_t>(cursor.decimal(
                (std::uint64_t{1} << kSecondTextIdField.width) - 1, "a second identifier"));
        }
    }
    // This word is built from the type and identifiers alone. A word given on the line may add
    // parameter bits to it.
    Result<EventWord> made = makeEventWord(type, id, second);
    event.word = *made;
    if (cursor.take(" | 0x")) {
        const Place wordPlace = cursor.place();
        const auto given = static_cast<EventWord>(cursor.hex(8, "the event's word"));
        // The bits that the type and its identifiers take must say what the line says; the others
        // are parameters, carried as they are.
        EventWord named = fieldMask(kEventTypeField);
        // `named` gathers the bits owned by the type field and by the identifier fields of this
        // kind.
        switch (kind) {
            case EventIdKind::Trigger:
                named |= fieldMask(kTriggerIdField);
                break;
            case EventIdKind::Text:
                named |= fieldMask(kTextIdField);
                break;
            case EventIdKind::TextPair:
                named |= fieldMask(kTextIdField) | fieldMask(kSecondTextIdField);
                break;
            case EventIdKind::Warp:
                named |= fieldMask(kWarpIdField);
                break;
            case EventIdKind::None:
                break;
        }
        // In the bits of `named`, the given word must hold exactly the word built from the line.
        // Its other bits are free and are kept.
        if ((given & named) != event.word) {
            Cursor::failAt(
                TextErrorKind::Conflict, wordPlace,
                formatText("the word 0x%08x disagrees with the line's type and "
                           "identifiers (0x%08x): change both, or leave the word out",
                           given, given & named ? (given & ~named) | event.word : event.word));
        }
        // The given word replaces the built one, so its parameter bits are stored as well.
        event.word = given;
    }
    // Type 0 is an empty cell unless other bits of its word are set.
    if (event.word == 0) {
        Cursor::failAt(TextErrorKind::Syntax, typePlace,
                       "expected an event type from 1 to 255, or a word that is not 0 (an empty "
                       "cell has no line)");
    }
    cursor.end();
    parts_.events.push_back(event);
}

void Reader::readTile(Cursor& cursor, Place place) {
    Entry entry{};
    entry.place = place;
    // Entry numbers stop where a dictionary of that many entries would no longer fit in a stream.
    entry.index = cursor.decimal(kMaxStreamBytes / kDictionaryEntrySize, "an entry number");
    cursor.expect(":");
    // Reads kTileRefsPerEntry references, each after a space, and then the line must end.
    for (TileRef& ref : entry.refs) {
        cursor.expect(" ");
        ref = readTileRef(cursor);
    }
    cursor.end();
    parts_.entries.push_back(entry);
}

void Reader::readAnimation(Cursor& cursor, Place place) {
    Animation animation{};
    animation.place = place;
    // Only the global limit is checked here; whether the record exists in this level's layout is
    // checked in buildInfo.
    animation.index = cursor.decimal(kMaxAnimations - 1, "an animation number");
    // Whether the record is in use follows from animCount; the mark is only for the reader.
    cursor.take(textform::kNotInUse);
    cursor.expect(": ");
    AnimRecord& record = animation.record;
    // The words take four hex digits each, followed by a space. The bytes take two hex digits
    // each, separated by spaces, and the last byte is followed by ", ".
    for (std::size_t i = 0; i < record.opaqueWords.size(); ++i) {
        record.opaqueWords[i] = static_cast<std::uint16_t>(cursor.hex(4, "a 16-bit word"));
        cursor.expect(" ");
    }
    for (std::size_t i = 0; i < record.opaqueBytes.size(); ++i) {
        record.opaqueBytes[i] = static_cast<std::uint8_t>(cursor.hex(2, "a byte"));
        cursor.expect(i + 1 < record.opaqueBytes.size() ? " " : ", ");
    }
    const Place countPlace = cursor.place();
    record.frameCount = static_cast<std::uint8_t>(cursor.decimal(0xFF, "a frame count"));
    cursor.expect(" frames:");
    std::size_t frames = 0;
    // Checks for a free slot before reading, so a frame past kMaxFrames fails at its own column
    // instead of writing past record.frames.
    const auto frame = [&] {
        if (frames == kMaxFrames) {
            cursor.fail(TextErrorKind::Syntax,
                        "expected the end of the line: a record holds 64 "
                        "frames");
        }
        cursor.expect(" ");
        record.frames[frames++] = readTileRef(cursor);
    };
    // The frames before the kBeyond mark must number exactly min(frameCount, kMaxFrames). Example:
    // a count of 3 wants 3 references, and a count of 200 wants 64.
    const std::size_t used = std::min<std::size_t>(record.frameCount, kMaxFrames);
    while (!cursor.atEnd() && !cursor.rest().starts_with(textform::kBeyond)) {
        frame();
    }
    if (frames != used) {
        Cursor::failAt(
            TextErrorKind::Conflict, countPlace,
            formatText("the line says %u frames and lists %zu", record.frameCount, frames));
    }
    // References after the mark fill the slots beyond the counted frames, up to kMaxFrames in all.
    if (cursor.take(textform::kBeyond)) {
        while (!cursor.atEnd()) {
            frame();
        }
    }
    parts_.animations.push_back(animation);
}

void Reader::readLine(std::string_view line, std::uint64_t number) {
    Cursor cursor(line, number);
    const Place place = cursor.place();
    if (line.empty() || line.front() == '#') {
        return;
    }
    // These are checked before kBlocks: "stream 3 compressed" begins with the block label "stream
    // 3" and a space, and would otherwise be taken for a stream 3 line.
    for (const std::string_view label : kUnbuildable) {
        // The label must be the whole line or be followed by a space or a colon, so a longer word
        // that merely starts with a label is not refused.
        if (line.starts_with(label) && (line.size() == label.size() || line[label.size()] == ' ' ||
                                        line[label.size()] == ':')) {
            cursor.fail(TextErrorKind::Damaged,
                        formatText("\"%.*s\" holds bytes that a level built from text cannot "
                                   "keep: remove its lines to drop them",
                                   static_cast<int>(label.size()), label.data()));
        }
    }
    for (const BlockLabel& block : kBlocks) {
        // Unlike the labels refused above, a block label must have something after it.
        if (line.starts_with(block.label) && line.size() > block.label.size() &&
            (line[block.label.size()] == ' ' || line[block.label.size()] == ':')) {
            cursor.take(block.label);
            if (block.bytes != nullptr) {
                readBlock(cursor, place, parts_.*block.bytes);
            } else {
                readBlock(cursor, place, parts_.*block.words);
            }
            return;
        }
    }
    // Prefixes are tried in order, and each take consumes only on a match, so every attempt starts
    // from the beginning of the line.
    if (cursor.take("event ")) {
        readEvent(cursor, place);
    } else if (cursor.take("tile ")) {
        readTile(cursor, place);
    } else if (cursor.take("animation ")) {
        readAnimation(cursor, place);
    } else if (cursor.take("header stream ")) {
        readStreamEntry(cursor, place);
    } else if (cursor.take("header version: ")) {
        readVersion(cursor, place);
    } else if (cursor.take("header declaredSize: ")) {
        const auto size = static_cast<std::uint32_t>(cursor.decimal(0xFFFFFFFF, "a size"));
        cursor.end();
        setOnce(parts_.declaredSize, size, place, "header declaredSize");
    } else if (cursor.take("header checksum: 0x")) {
        const auto checksum = static_cast<std::uint32_t>(cursor.hex(8, "a checksum"));
        cursor.end();
        setOnce(parts_.checksum, checksum, place, "header checksum");
    } else if (cursor.take("info animCount: ")) {
        const auto count = static_cast<std::uint16_t>(cursor.decimal(0xFFFF, "a count"));
        cursor.end();
        setOnce(parts_.animCount, count, place, "info animCount");
    } else if (cursor.take("info layerWidth:")) {
        setOnce(parts_.layerWidth, readNumbers(cursor), place, "info layerWidth");
    } else if (cursor.take("info layerHeight:")) {
        setOnce(parts_.layerHeight, readNumbers(cursor), place, "info layerHeight");
    } else {
        cursor.fail(TextErrorKind::Syntax,
                    "expected a line of the text form (a header or info "
                    "field, an animation, an event, a tile, stream 3)");
    }
}

Parts Reader::parse() {
    std::uint64_t number = 0;
    std::size_t at = 0;
    // The text is split on "\n". A final newline does not make an empty last line, because `at`
    // then passes the text's size and the loop stops.
    while (at < text_.size()) {
        std::size_t end = text_.find('\n', at);
        if (end == std::string_view::npos) {
            end = text_.size();
        }
        std::string_view line = text_.substr(at, end - at);
        // A text that went through an editor or a checkout with Windows line ends.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        ++number;
        at = end + 1;
        // The first line must be the form's prefix and a version. A version above
        // kLatestTextVersion fails as TooLarge inside decimal; one below kFirstTextVersion fails
        // as Syntax.
        if (number == 1) {
            Cursor cursor(line, number);
            cursor.expect(textform::kFirstLinePrefix);
            version_ = static_cast<unsigned>(cursor.decimal(kLatestTextVersion, "the version"));
            if (version_ < kFirstTextVersion) {
                cursor.fail(TextErrorKind::Syntax, "expected a version from 1");
            }
            cursor.end();
            continue;
        }
        // A problem line stops reading at once. The rest of the line after kProblem is quoted in
        // the Damaged fault.
        if (line.starts_with(textform::kProblem)) {
            Cursor::failAt(TextErrorKind::Damaged, {number, 1},
                           "the level has a problem and cannot be built: " +
                               std::string(line.substr(textform::kProblem.size())));
        }
        readLine(line, number);
    }
    // Only an empty text arrives here without lines. Any other text had its first line checked
    // above.
    if (number == 0) {
        Cursor::failAt(TextErrorKind::Missing, {1, 1},
                       "expected \"levelkit-dump 1\" or a later version");
    }
    parts_.lastLine = number;
    // parts_ is moved out to the caller and is not used by this Reader again.
    return std::move(parts_);
}

// Putting the parts together.
class Assembler {
public:
    // Holds the Parts by reference because build sorts their vectors in place. spent_ adds up
    // every decoded byte counted against options_.maxDecodedBytes.
    Assembler(Parts& parts, const TextReadOptions& options) : parts_(parts), options_(options) {}

    LoadedLevel build();

private:
    // One past the last line: the place where a missing line would have gone.
    Place endOfText() const { return {parts_.lastLine + 1, 1}; }

    [[noreturn]] void missing(std::string_view what) const {
        Cursor::failAt(
            TextErrorKind::Missing, endOfText(),
            formatText("expected a line \"%.*s\"", static_cast<int>(what.size()), what.data()));
    }

    template <class T>
    const T& need(const Single<T>& single, std::string_view name) const {
        if (!single.value) {
            missing(name);
        }
        return *single.value;
    }

    // Example: with a maximum of 100 and spent_ at 80, spending 30 more fails because 30 > 20,
    // while 20 more passes. The std::min keeps the subtraction from wrapping.
    void spend(std::uint64_t bytes, Place place) {
        if (bytes > options_.maxDecodedBytes - std::min(options_.maxDecodedBytes, spent_)) {
            Cursor::failAt(TextErrorKind::TooLarge, place,
                           formatText("the level needs more than the %llu decoded bytes allowed",
                                      static_cast<unsigned long long>(options_.maxDecodedBytes)));
        }
        spent_ += bytes;
    }

    template <class Item>
    std::uint64_t blockSize(Block<Item>& block, std::string_view label);
    template <class Item>
    void fill(Block<Item>& block, std::span<Item> into);
    template <class Item>
    void fixed(Block<Item>& block, std::string_view label,
               std::type_identity_t<std::span<Item>> into);
    void buildInfo(LoadedLevel& level, const Layout& layout);
    void buildEvents(LoadedLevel& level);
    void buildDictionary(LoadedLevel& level);
    ByteBuffer buildStream3();

    Parts& parts_;
    const TextReadOptions& options_;
    std::uint64_t spent_ = 0;
};

// Sorts the pieces, checks that they follow each other from 0, and gives the block's length.
template <class Item>
std::uint64_t Assembler::blockSize(Block<Item>& block, std::string_view label) {
    if (block.pieces.empty()) {
        missing(label);
    }
    // The stable sort keeps pieces at the same offset in line order, so an overlap is reported at
    // the later line.
    std::ranges::stable_sort(block.pieces, {}, &Block<Item>::Piece::offset);
    std::uint64_t next = 0;
    // Example: a piece at 0 with 16 items moves next to 0x10. A following piece at 0x20 then means
    // a line is missing, and one at 0x8 means an overlap. A piece of zero items leaves next where
    // it was.
    for (const auto& piece : block.pieces) {
        if (piece.offset != next) {
            Cursor::failAt(
                TextErrorKind::Conflict, piece.place,
                formatText("%.*s continues at offset 0x%llx, not 0x%llx: %s",
                           static_cast<int>(label.size()), label.data(),
                           static_cast<unsigned long long>(next),
                           static_cast<unsigned long long>(piece.offset),
                           piece.offset < next ? "its lines overlap" : "a line is missing"));
        }
        next += piece.count;
    }
    return next;
}

template <class Item>
void Assembler::fill(Block<Item>& block, std::span<Item> into) {
    // Expects the pieces to be sorted and checked by blockSize, and `into` to be as long as their
    // total, so every write lands inside it.
    for (const auto& piece : block.pieces) {
        const auto at = into.begin() + static_cast<std::ptrdiff_t>(piece.offset);
        if (piece.zeros) {
            std::fill_n(at, piece.count, Item{0});
        } else {
            std::copy_n(block.items.begin() + static_cast<std::ptrdiff_t>(piece.first), piece.count,
                        at);
        }
    }
}

template <class Item>
void Assembler::fixed(Block<Item>& block, std::string_view label,
                      std::type_identity_t<std::span<Item>> into) {
    // The destination sets the length: a 4-byte field wants pieces that total exactly 4 bytes. A
    // mismatch is reported at the piece with the highest offset.
    const std::uint64_t size = blockSize(block, label);
    if (size != into.size()) {
        Cursor::failAt(
            TextErrorKind::Conflict, block.pieces.back().place,
            formatText("%.*s holds %llu %s, the layout has %zu", static_cast<int>(label.size()),
                       label.data(), static_cast<unsigned long long>(size),
                       sizeof(Item) == 1 ? "bytes" : "words", into.size()));
    }
    fill(block, into);
}

void Assembler::buildInfo(LoadedLevel& level, const Layout& layout) {
    // The whole info size is counted against the budget before any of its parts are filled.
    spend(layout.infoSize, endOfText());
    LevelInfo& info = level.info.emplace();
    // The tile arrays are sized from the layout first, so fixed checks tileWords and the three
    // byte arrays against tileCount.
    info.tileWords.resize(layout.tileCount);
    info.tileBytes1.resize(layout.tileCount);
    info.tileBytes2.resize(layout.tileCount);
    info.tileBytes3.resize(layout.tileCount);
    fixed(parts_.opaqueHead, "info opaqueHead", std::span(info.opaqueHead));
    info.animCount = need(parts_.animCount, "info animCount");
    fixed(parts_.opaqueMiddle, "info opaqueMiddle", info.opaqueMiddle.span());
    info.layerWidth = need(parts_.layerWidth, "info layerWidth");
    fixed(parts_.opaqueLayer, "info opaqueLayer", std::span(info.opaqueLayer));
    info.layerHeight = need(parts_.layerHeight, "info layerHeight");
    fixed(parts_.opaqueTail, "info opaqueTail", info.opaqueTail.span());
    fixed(parts_.tileWords, "info tileWords", std::span(info.tileWords));
    fixed(parts_.tileBytes1, "info tileBytes1", std::span(info.tileBytes1));
    fixed(parts_.tileBytes2, "info tileBytes2", std::span(info.tileBytes2));
    fixed(parts_.tileBytes3, "info tileBytes3", std::span(info.tileBytes3));
    fixed(parts_.trailingBlock, "info trailingBlock", info.trailingBlock.span());
    // Sorting by index makes repeated numbers adjacent, so a comparison with the previous record
    // finds every repeat.
    std::ranges::stable_sort(parts_.animations, {}, &Animation::index);
    for (std::size_t i = 0; i < parts_.animations.size(); ++i) {
        const Animation& animation = parts_.animations[i];
        if (animation.index >= layout.animationCount) {
            Cursor::failAt(TextErrorKind::Conflict, animation.place,
                           formatText("animation %llu is past the %u records of the layout",
                                      static_cast<unsigned long long>(animation.index),
                                      layout.animationCount));
        }
        // Because the sort is stable, the line blamed for a repeat is the later of the two.
        if (i > 0 && parts_.animations[i - 1].index == animation.index) {
            Cursor::failAt(
                TextErrorKind::Conflict, animation.place,
                formatText("animation %llu is given twice, first on line %llu",
                           static_cast<unsigned long long>(animation.index),
                           static_cast<unsigned long long>(parts_.animations[i - 1].place.line)));
        }
        // Records without a line keep the value the LevelInfo was constructed with.
        info.animations[animation.index] = animation.record;
    }
}

void Assembler::buildEvents(LoadedLevel& level) {
    // The event layer's width and height, taken from the info built just before, give the map's
    // size.
    const std::uint32_t width = level.info->layerWidth[kEventLayer];
    const std::uint32_t height = level.info->layerHeight[kEventLayer];
    // Faults about the map's size point at the layerWidth line.
    const Place sizePlace = parts_.layerWidth.place;
    const std::uint64_t size = eventMapSize(width, height);
    if (size > kMaxStreamBytes) {
        Cursor::failAt(TextErrorKind::TooLarge, sizePlace,
                       formatText("an event map of %u x %u cells is larger than a stream can be "
                                  "(4 GiB)",
                                  width, height));
    }
    // Header stream 1's decoded size is the map size the level recorded. A width or height that
    // changes it needs allowResize.
    const std::uint32_t recorded = level.archive.streams[1].uncompressedSize;
    if (size != recorded && !options_.allowResize) {
        Cursor::failAt(TextErrorKind::Resize, sizePlace,
                       formatText("the event map of %u x %u cells takes %llu bytes, and the level "
                                  "had %u (header stream 1): a change of the map's size must be "
                                  "allowed explicitly, as its tile layers in stream 3 keep theirs",
                                  width, height, static_cast<unsigned long long>(size), recorded));
    }
    spend(size, sizePlace);
    ByteBuffer map = detail::ByteBufferAccess::uninitialised(static_cast<std::size_t>(size));
    // The map is filled with zeros so that every cell without a line is empty.
    std::fill(map.begin(), map.end(), std::uint8_t{0});
    for (Event& event : parts_.events) {
        if (event.x >= width || event.y >= height) {
            Cursor::failAt(TextErrorKind::Conflict, event.place,
                           formatText("event at (%u, %u) is outside the %u x %u event map", event.x,
                                      event.y, width, height));
        }
        // Example: with width 64, an event at (3, 2) is cell 2 * 64 + 3 = 131. The product is
        // computed in 64 bits, so it does not wrap.
        event.cell = std::uint64_t{event.y} * width + event.x;
    }
    // Sorting by cell puts two events on the same cell next to each other.
    std::ranges::stable_sort(parts_.events, {}, &Event::cell);
    const MutableEventMapView view{map.span(), width, height};
    for (std::size_t i = 0; i < parts_.events.size(); ++i) {
        const Event& event = parts_.events[i];
        if (i > 0 && parts_.events[i - 1].cell == event.cell) {
            Cursor::failAt(
                TextErrorKind::Conflict, event.place,
                formatText("a second event at (%u, %u); the first is on line %llu", event.x,
                           event.y,
                           static_cast<unsigned long long>(parts_.events[i - 1].place.line)));
        }
        (void)setEventAt(view, event.x, event.y, event.word);
    }
    level.events = std::move(map);
}

void Assembler::buildDictionary(LoadedLevel& level) {
    // After sorting, the indexes must run 0, 1, 2, … with no gap. Example: 0, 1, 3 fails at
    // position 2 as "tile 2 is missing", and 0, 1, 1 fails at position 2 as tile 1 given twice.
    std::ranges::stable_sort(parts_.entries, {}, &Entry::index);
    for (std::size_t i = 0; i < parts_.entries.size(); ++i) {
        const Entry& entry = parts_.entries[i];
        // Earlier positions all matched, so an index below its position can only be a repeat, and
        // one above it can only follow a gap.
        if (entry.index != i) {
            Cursor::failAt(
                TextErrorKind::Conflict, entry.place,
                entry.index < i
                    ? formatText("tile %llu is given twice, first on line %llu",
                                 static_cast<unsigned long long>(entry.index),
                                 static_cast<unsigned long long>(parts_.entries[i - 1].place.line))
                    : formatText("tile %zu is missing: the entries are numbered from "
                                 "0 without a gap",
                                 i));
        }
    }
    // An empty dictionary is allowed: it has size 0, counted at the end of the text.
    const std::uint64_t size = std::uint64_t{parts_.entries.size()} * kDictionaryEntrySize;
    spend(size, parts_.entries.empty() ? endOfText() : parts_.entries.back().place);
    level.dictionary.entries =
        detail::ByteBufferAccess::uninitialised(static_cast<std::size_t>(size));
    for (const Entry& entry : parts_.entries) {
        for (std::size_t slot = 0; slot < kTileRefsPerEntry; ++slot) {
            (void)setTileAt(level.dictionary, entry.index, slot, entry.refs[slot]);
        }
    }
}

ByteBuffer Assembler::buildStream3() {
    // Stream 3 has no fixed length; its pieces alone give it, so it needs at least one line, or
    // blockSize reports it missing.
    const std::uint64_t size = blockSize(parts_.stream3, "stream 3");
    // blockSize has returned, so `pieces` is not empty and back() exists.
    spend(size, parts_.stream3.pieces.back().place);
    ByteBuffer bytes = detail::ByteBufferAccess::uninitialised(static_cast<std::size_t>(size));
    fill(parts_.stream3, bytes.span());
    return bytes;
}

LoadedLevel Assembler::build() {
    LoadedLevel level;
    LevelArchive& archive = level.archive;
    // The version picks the layout that every later fixed-size check uses.
    archive.version = need(parts_.version, "header version");
    const Layout& layout = layoutFor(archive.version);
    archive.declaredSize = need(parts_.declaredSize, "header declaredSize");
    archive.checksum = need(parts_.checksum, "header checksum");
    for (std::size_t n = 0; n < kStreamCount; ++n) {
        // All four stream entries are required. buildEvents compares the event map with stream 1's
        // recorded size.
        archive.streams[n] = need(parts_.streams[n], formatText("header stream %zu", n));
    }
    fixed(parts_.opaqueA, "header opaqueA", std::span(archive.opaqueA));
    fixed(parts_.opaqueB, "header opaqueB", std::span(archive.opaqueB));
    fixed(parts_.opaqueC, "header opaqueC", std::span(archive.opaqueC));
    // opaqueD is a single value, viewed here as a span of one.
    fixed(parts_.opaqueD, "header opaqueD", std::span(&archive.opaqueD, 1));
    fixed(parts_.opaqueE, "header opaqueE", std::span(archive.opaqueE));
    // The order matters: buildEvents reads the layer sizes from the info that buildInfo makes, and
    // each step adds to spent_.
    buildInfo(level, layout);
    buildEvents(level);
    buildDictionary(level);
    const ByteBuffer stream3 = buildStream3();

    // The four streams compressed, as a save would: stream 3 from its text, the others from the
    // records the level holds.
    const auto compress = [&](int n, std::span<const std::uint8_t> bytes) {
        // A failing Status is thrown as its Error, which levelFromText reports as a System fault
        // with that cause.
        if (Status done = compressStream(archive, n, bytes, options_.compressionLevel); !done) {
            throw std::move(done).error();
        }
    };
    // Stream 0 is the info written back in its layout's byte form.
    Result<std::vector<std::uint8_t>> info = storeLevelInfo(*level.info, layout);
    if (!info) {
        throw std::move(info).error();
    }
    compress(0, *info);
    compress(1, *level.events);
    compress(2, *level.dictionary.entries);
    compress(3, stream3);
    // These run after all four streams have been compressed into the archive.
    updateChecksum(archive);
    updateDeclaredSize(archive);
    return level;
}

}  // namespace

std::string TextError::message() const {
    std::string text = path.empty() ? std::string() : path + ":";
    // A fault that is no line's (want of memory) has no place in the text.
    if (line != 0) {
        text += formatText("%llu:%llu: ", static_cast<unsigned long long>(line),
                           static_cast<unsigned long long>(column));
    } else if (!text.empty()) {
        text += " ";
    }
    text += what;
    if (cause) {
        text += formatText(" (%s)", cause->message().c_str());
    }
    return text;
}

Result<LoadedLevel, TextError> levelFromText(std::string_view text, std::string_view path,
                                             const TextReadOptions& options) {
    // Each TextError gets its own copy of the path.
    const auto error = [&](TextErrorKind kind, Place place, std::string what,
                           std::optional<Error> cause = std::nullopt) {
        return TextError{kind,         std::string(path), place.line,
                         place.column, std::move(what),   std::move(cause)};
    };
    try {
        // Both reading and assembly report by throwing, and each handler below turns one kind of
        // throw into a TextError.
        Parts parts = Reader(text).parse();
        return Assembler(parts, options).build();
    } catch (const Fault& fault) {
        return error(fault.kind, {fault.line, fault.column}, fault.what);
    } catch (Error& cause) {
        return error(TextErrorKind::System, {0, 0}, "the level cannot be made", std::move(cause));
    } catch (const std::bad_alloc&) {
        return error(TextErrorKind::System, {0, 0}, "the level cannot be made",
                     Error{.kind = ErrorKind::OutOfMemory, .step = ErrorStep::Allocating});
    }
}

}  // namespace levelkit
