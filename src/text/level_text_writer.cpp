/*
 * Turns a checked level into line-based text. The text starts with a line giving the text version,
 * then the archive header, then stream 0 parsed as level information, then the nonzero event cells
 * of stream 1, then the tile dictionary entries of stream 2, then stream 3 as raw bytes, and last
 * one line per problem found by the check. DumpWriter gathers lines and passes them to the
 * caller's sink in pieces of about kFlushSize bytes. After the first failed sink call it stops
 * calling the sink, and finish must be called to send the last piece and learn whether every piece
 * was accepted. A stream that cannot be parsed falls back to its decoded or compressed bytes. The
 * event map's size comes from the parsed information, so dumpInfo must run before dumpEvents.
 */
#include <levelkit/text/level_text.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include <levelkit/archive/level_archive.hpp>
#include <levelkit/content/event_map.hpp>
#include <levelkit/content/level_info.hpp>
#include <levelkit/level/check.hpp>
#include <levelkit/level/loaded_level.hpp>

#include "support/format.hpp"
#include "text/text_form.hpp"

namespace levelkit {
namespace {

using textform::kBytesPerLine;
using textform::kWordsPerLine;

// The dump is written in pieces of about this size, so that a level of any size needs no more
// memory for its text.
constexpr std::size_t kFlushSize = std::size_t{1} << 16;

// Buffers dump lines for a sink and formats byte and word blocks, collapsing runs of zero lines
// from text version kZeroRunsVersion on.
class DumpWriter {
public:
    // Only a reference to the sink is kept, so the sink must outlive the writer.
    DumpWriter(const TextSink& sink, unsigned version) : sink_(sink), version_(version) {}

    // The flush check comes after the append, so a piece sent to the sink can pass kFlushSize by
    // up to one line.
    void line(std::string_view text) {
        text_ += text;
        text_ += '\n';
        if (text_.size() >= kFlushSize) {
            flush();
        }
    }

    // `label: hh hh ...` for a block of at most a line, otherwise a line per 32 bytes as
    // `label OFFSET: hh ...`, the offset of the line's first byte in hex.
    void bytes(std::string_view label, std::span<const std::uint8_t> bytes) {
        block(
            label, bytes.size(), kBytesPerLine, [&](std::size_t i) { return bytes[i] == 0; },
            [&](std::string& text, std::size_t i) { text += formatText(" %02x", bytes[i]); });
    }

    // The same for 32-bit words, eight to a line, the offset counting words.
    void words(std::string_view label, std::span<const std::uint32_t> words) {
        block(
            label, words.size(), kWordsPerLine, [&](std::size_t i) { return words[i] == 0; },
            [&](std::string& text, std::size_t i) { text += formatText(" %08x", words[i]); });
    }

    // Sends what is still buffered and returns false if any sink call returned false.
    bool finish() {
        flush();
        return !failed_;
    }

private:
    // isZero tells whether element i is zero, for zero-run detection, and item appends element i's
    // text to the line.
    template <class IsZero, class Item>
    void block(std::string_view label, std::size_t count, std::size_t perLine, IsZero isZero,
               Item item) {
        // An empty block also takes this path and gives just "label:".
        if (count <= perLine) {
            std::string text(label);
            text += ':';
            for (std::size_t i = 0; i < count; ++i) {
                item(text, i);
            }
            line(text);
            return;
        }
        // Every offset of a block has the width of its last, and at least four digits.
        int digits = textform::kMinOffsetDigits;
        // Example with four minimum digits: 0x12345 elements give a last offset of 0x12344, which
        // needs five digits. The cap of 16 keeps the shift below 64 bits.
        while (digits < 16 && ((count - 1) >> (4 * digits)) != 0) {
            ++digits;
        }
        // Checks whether the line starting at start is all zeros, clipping the last line at count.
        const auto zeroLine = [&](std::size_t start) {
            for (std::size_t i = start; i < std::min(count, start + perLine); ++i) {
                if (!isZero(i)) {
                    return false;
                }
            }
            return true;
        };
        // start only ever moves by whole lines, so every offset is a multiple of perLine.
        for (std::size_t start = 0; start < count;) {
            // %.*s is used because a string_view need not end in a null.
            std::string text = formatText("%.*s %0*zx:", static_cast<int>(label.size()),
                                          label.data(), digits, start);
            std::size_t end = std::min(count, start + perLine);
            // Extends the run over each following all-zero line. Example with 32 per line and 100
            // zero bytes: end goes 32, 64, 96, 100, and one line with the count 100 is written.
            if (version_ >= textform::kZeroRunsVersion && zeroLine(start)) {
                while (end < count && zeroLine(end)) {
                    end = std::min(count, end + perLine);
                }
                // A single line of zeros is as short written out.
                if (end - start > perLine) {
                    // The count after the zeros marker is in elements, not lines.
                    line(formatText("%s %.*s %zu", text.c_str(),
                                    static_cast<int>(textform::kZeros.size()),
                                    textform::kZeros.data(), end - start));
                    start = end;
                    continue;
                }
            }
            // This is reached for nonzero lines and also for a zero run of only one line, which
            // gets the normal hex items.
            for (std::size_t i = start; i < end; ++i) {
                item(text, i);
            }
            line(text);
            start = end;
        }
    }

    // The buffer is cleared even when nothing is sent, so memory stays bounded after a failure.
    void flush() {
        if (!failed_ && !text_.empty() && !sink_(text_)) {
            failed_ = true;
        }
        text_.clear();
    }

    const TextSink& sink_;
    unsigned version_;
    std::string text_;
    // Once set, this stays set, and later flushes drop their text.
    bool failed_ = false;
};

// A TileRef as its tile number, and its flag bits (those above the layout's tile mask) when it
// has any: "12" or "12+0x8000", whose sum is the stored value.
std::string tileRef(TileRef ref, const Layout& layout) {
    // Flags are the bits outside tileMask. %04x pads them to at least four hex digits.
    const unsigned flags = ref & ~unsigned{layout.tileMask};
    return flags == 0 ? formatText("%u", ref & unsigned{layout.tileMask})
                      : formatText("%u+0x%04x", ref & unsigned{layout.tileMask}, flags);
}

// When stable is set, declaredSize, checksum and each compressed size are written as 0, so the
// text does not vary with them. Decoded sizes are always written.
void dumpHeader(const LevelArchive& header, bool stable, DumpWriter& out) {
    out.bytes("header opaqueA", header.opaqueA);
    out.bytes("header opaqueB", header.opaqueB);
    out.bytes("header opaqueC", header.opaqueC);
    // opaqueD is a single byte, wrapped as a one-element span.
    out.bytes("header opaqueD", std::span(&header.opaqueD, 1));
    out.bytes("header opaqueE", header.opaqueE);
    out.line(formatText("header version: %u (0x%04x), %s layout", header.version, header.version,
                        layoutName(header.version).data()));
    out.line(formatText("header declaredSize: %u", stable ? 0 : header.declaredSize));
    out.line(formatText("header checksum: 0x%08x", stable ? 0 : header.checksum));
    for (std::size_t n = 0; n < kStreamCount; ++n) {
        out.line(formatText("header stream %zu: %u compressed, %u decoded", n,
                            stable ? 0 : header.streams[n].compressedSize,
                            header.streams[n].uncompressedSize));
    }
}

// A stream that the model cannot take: its decoded bytes when it decoded, else its compressed
// bytes when the file holds them, so that the dump still shows what the file holds.
void dumpRawStream(const LevelCheck& check, int n, DumpWriter& out) {
    // Writes nothing when the stream neither decoded nor has compressed bytes in the archive.
    const auto stream = static_cast<std::size_t>(n);
    if (const std::optional<ByteBuffer>& decoded = check.streams[stream].decoded) {
        out.bytes(formatText("stream %d", n), *decoded);
    } else if (check.archive && check.archive->streamData[stream]) {
        out.bytes(formatText("stream %d compressed", n), *check.archive->streamData[stream]);
    }
}

void dumpAnimation(const AnimRecord& record, std::size_t index, bool inUse, const Layout& layout,
                   DumpWriter& out) {
    // The not-in-use marker follows the index of slots at or past animCount.
    std::string text = formatText("animation %zu%s: %04x %04x %04x %02x %02x, %u frames:", index,
                                  inUse ? "" : textform::kNotInUse.data(), record.opaqueWords[0],
                                  record.opaqueWords[1], record.opaqueWords[2],
                                  record.opaqueBytes[0], record.opaqueBytes[1], record.frameCount);
    // frameCount is clamped to kMaxFrames so that indexing stays inside frames.
    const std::size_t used = std::min<std::size_t>(record.frameCount, kMaxFrames);
    for (std::size_t i = 0; i < used; ++i) {
        text += ' ';
        text += tileRef(record.frames[i], layout);
    }
    // Frames past the count are carried too; shown up to the last that is not 0.
    std::size_t end = kMaxFrames;
    // Example: with frameCount 2 and frames 5 7 0 9 0 …, the line shows "5 7", then the beyond
    // marker and "0 9".
    while (end > used && record.frames[end - 1] == 0) {
        --end;
    }
    if (end > used) {
        text += textform::kBeyond;
        for (std::size_t i = used; i < end; ++i) {
            text += ' ';
            text += tileRef(record.frames[i], layout);
        }
    }
    out.line(text);
}

// Lets unused animation slots be skipped when every field is zero.
bool isBlank(const AnimRecord& record) {
    const auto zero = [](auto value) { return value == 0; };
    return record.frameCount == 0 && std::ranges::all_of(record.opaqueWords, zero) &&
           std::ranges::all_of(record.opaqueBytes, zero) &&
           std::ranges::all_of(record.frames, zero);
}

// Stream 0 field by field, in record order; the level information it holds, if any.
std::optional<LevelInfo> dumpInfo(const LevelCheck& check, DumpWriter& out) {
    // check.archive is dereferenced here, so the caller must have checked that it is present.
    const std::optional<ByteBuffer>& bytes = check.streams[0].decoded;
    const Layout& layout = layoutFor(check.archive->version);
    std::optional<LevelInfo> parsed;
    if (bytes) {
        // If the stream did not decode or does not parse, stream 0 is dumped raw and nullopt is
        // returned, which also makes dumpEvents fall back to raw bytes.
        if (Result<LevelInfo> info = parseLevelInfo(*bytes, layout)) {
            parsed = std::move(*info);
        }
    }
    if (!parsed) {
        dumpRawStream(check, 0, out);
        return std::nullopt;
    }
    const LevelInfo& info = *parsed;
    out.bytes("info opaqueHead", info.opaqueHead);
    out.line(formatText("info animCount: %u", info.animCount));
    out.bytes("info opaqueMiddle", info.opaqueMiddle);
    const auto numbers = [&](std::string_view label, std::span<const std::uint32_t> values) {
        std::string text(label);
        text += ':';
        for (const std::uint32_t value : values) {
            text += formatText(" %u", value);
        }
        out.line(text);
    };
    numbers("info layerWidth", info.layerWidth);
    out.words("info opaqueLayer", info.opaqueLayer);
    numbers("info layerHeight", info.layerHeight);
    out.bytes("info opaqueTail", info.opaqueTail);
    out.words("info tileWords", info.tileWords);
    out.bytes("info tileBytes1", info.tileBytes1);
    out.bytes("info tileBytes2", info.tileBytes2);
    out.bytes("info tileBytes3", info.tileBytes3);
    // Walks every slot of the layout. Slots below animCount are always written, and later ones
    // only when not blank.
    for (std::size_t i = 0; i < layout.animationCount; ++i) {
        const bool inUse = i < info.animCount;
        if (inUse || !isBlank(info.animations[i])) {
            dumpAnimation(info.animations[i], i, inUse, layout, out);
        }
    }
    out.bytes("info trailingBlock", info.trailingBlock);
    // bytes is set here, because parsed can only come from it. Bytes past the layout's info size
    // are shown separately.
    if (bytes->size() > layout.infoSize) {
        out.bytes("info beyond layout", std::span(*bytes).subspan(layout.infoSize));
    }
    return parsed;
}

// Appends the id fields that go with the kind of the event's type. Kind None adds nothing.
std::string identifiers(EventWord word) {
    switch (eventIdKind(static_cast<std::uint8_t>(eventType(word)))) {
        case EventIdKind::Trigger:
            return formatText(" | trigger %u", triggerId(word));
        case EventIdKind::Text:
            return formatText(" | text %u", textId(word));
        case EventIdKind::TextPair:
            return formatText(" | text %u %u", textId(word), secondTextId(word));
        case EventIdKind::Warp:
            return formatText(" | warp %u", warpId(word));
        case EventIdKind::None:
            break;
    }
    return "";
}

// Stream 1: each cell whose word is not 0, row after row.
void dumpEvents(const LevelCheck& check, const std::optional<LevelInfo>& info, DumpWriter& out) {
    // The map needs both the decoded bytes and the event layer's width and height from the parsed
    // information.
    const std::optional<ByteBuffer>& bytes = check.streams[1].decoded;
    std::optional<EventMapView> map;
    if (bytes && info) {
        if (Result<EventMapView> view = makeEventMapView(*bytes, info->layerWidth[kEventLayer],
                                                         info->layerHeight[kEventLayer])) {
            map = *view;
        }
    }
    if (!map) {
        dumpRawStream(check, 1, out);
        return;
    }
    // Rows form the outer loop, so lines come in row-major order: x, y, type number, name, ids,
    // then the raw word.
    for (std::uint32_t y = 0; y < map->height; ++y) {
        for (std::uint32_t x = 0; x < map->width; ++x) {
            const EventWord word = eventAt(*map, x, y);
            if (word == 0) {
                continue;
            }
            const auto type = static_cast<std::uint8_t>(eventType(word));
            const std::string_view name = eventTypeName(type);
            out.line(formatText("event %u %u %u %.*s%s | 0x%08x", x, y, type,
                                static_cast<int>(name.size()), name.data(),
                                identifiers(word).c_str(), word));
        }
    }
    // Bytes past width × height event words are shown, not dropped.
    if (map->bytes.size() > eventMapSize(map->width, map->height)) {
        out.bytes("events beyond map", map->bytes.subspan(eventMapSize(map->width, map->height)));
    }
}

// Stream 2: a line per entry of four TileRefs, and the bytes of a last, partial entry.
void dumpDictionary(LevelCheck& check, DumpWriter& out) {
    // check is taken by non-const reference because the decoded buffer is handed to the dictionary
    // with std::move.
    if (!check.streams[2].decoded) {
        dumpRawStream(check, 2, out);
        return;
    }
    const TileDictionary dictionary{std::move(check.streams[2].decoded)};
    const Layout& layout = layoutFor(check.archive->version);
    const std::size_t entries = entryCount(dictionary);
    for (std::size_t entry = 0; entry < entries; ++entry) {
        std::string text = formatText("tile %zu:", entry);
        for (std::size_t slot = 0; slot < kTileRefsPerEntry; ++slot) {
            text += ' ';
            text += tileRef(tileAt(dictionary, entry, slot), layout);
        }
        out.line(text);
    }
    const std::span<const std::uint8_t> bytes = *dictionary.entries;
    // Bytes too few to fill a whole entry of kDictionaryEntrySize bytes are written as a byte
    // block.
    if (bytes.size() > entries * kDictionaryEntrySize) {
        out.bytes("dictionary tail", bytes.subspan(entries * kDictionaryEntrySize));
    }
}

}  // namespace

// No newline is added here. line adds it when writing.
std::string levelTextFirstLine(unsigned version) {
    return formatText("%.*s%u", static_cast<int>(textform::kFirstLinePrefix.size()),
                      textform::kFirstLinePrefix.data(), version);
}

bool writeLevelText(LevelCheck& check, const TextSink& sink, const TextWriteOptions& options) {
    // An unsupported version is refused before anything reaches the sink.
    if (options.version < kFirstTextVersion || options.version > kLatestTextVersion) {
        return false;
    }
    DumpWriter writer(sink, options.version);
    writer.line(levelTextFirstLine(options.version));
    // Without an archive, only the first line and the problem lines are written.
    if (check.archive) {
        dumpHeader(*check.archive, options.stableHeader, writer);
        const std::optional<LevelInfo> info = dumpInfo(check, writer);
        dumpEvents(check, info, writer);
        dumpDictionary(check, writer);
        dumpRawStream(check, 3, writer);
    }
    // Problem lines are written whether or not the archive was present.
    for (const Problem& problem : check.problems) {
        writer.line(std::string(textform::kProblem) + problemMessage(check, problem));
    }
    return writer.finish();
}

Result<std::string> levelToText(LoadedLevel& level, const TextWriteOptions& options) {
    try {
        // The level is serialized and then checked again, so the text describes the bytes the
        // level writes. Every stream keeps both decoded and compressed bytes, so raw fallbacks
        // have data to show.
        Result<std::vector<std::uint8_t>> bytes = levelToBytes(level);
        if (!bytes) {
            return std::move(bytes).error();
        }
        constexpr unsigned kEveryStream = streamBit(0) | streamBit(1) | streamBit(2) | streamBit(3);
        Result<LevelCheck> check =
            checkLevel(*bytes, {.keepDecoded = kEveryStream, .keepCompressed = kEveryStream});
        if (!check) {
            return std::move(check).error();
        }
        std::string text;
        // This sink never fails, so a false result can only come from an unsupported version,
        // reported as misuse.
        if (!writeLevelText(
                *check,
                [&](std::string_view piece) {
                    text += piece;
                    return true;
                },
                options)) {
            return Error{.kind = ErrorKind::Misuse, .step = ErrorStep::Writing};
        }
        return text;
    } catch (const std::bad_alloc&) {
        return Error{.kind = ErrorKind::OutOfMemory, .step = ErrorStep::Allocating};
    }
}

}  // namespace levelkit
