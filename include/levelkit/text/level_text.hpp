// The text form of a level, both ways: every field on a line of its own, in file order, so that a
// line-based diff of two texts says what changed in the level and where, a person can change the
// level in a text editor, and git can merge two people's changes line by line.
//
// The first line names the form, "levelkit-dump N". Version 1 writes every byte of a long block;
// version 2 writes two or more lines of a block that hold nothing but zeros as one line,
// `LABEL OFFSET: zeros COUNT`. The reader takes every version ever written.
//
// Threads: every function here may be called from several threads at once, on different levels
// and texts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <levelkit/base/error.hpp>
#include <levelkit/base/export.hpp>
#include <levelkit/level/check.hpp>
#include <levelkit/level/loaded_level.hpp>

namespace levelkit {

inline constexpr unsigned kFirstTextVersion = 1;
inline constexpr unsigned kLatestTextVersion = 2;

// "levelkit-dump N", the text's first line, without its line end.
LEVELKIT_EXPORT std::string levelTextFirstLine(unsigned version);

struct TextWriteOptions {
    unsigned version = kFirstTextVersion;  // kFirstTextVersion to kLatestTextVersion
    // Writes 0 for the declared size, the checksum and the compressed sizes, which every save
    // computes anew: two edits of one level then change no common line unless they touch the same
    // field, as a line merge of their texts needs.
    bool stableHeader = false;
};

// Takes the text in pieces of about 64 KiB, each made of whole lines; false stops the writing.
using TextSink = std::function<bool(std::string_view)>;

// Writes the text of a checked level: the first line, the header, the four streams (each as far as
// it can be read) and the problems, one `problem: ...` line each. `check` must keep the decoded
// and the compressed bytes of all four streams (CheckOptions::keepDecoded and keepCompressed);
// the decoded tile dictionary is moved out of it. The text depends on the level's bytes alone,
// with `\n` line ends on every platform. False when the sink refused a piece (the rest is not
// written) or the version is not one of the above.
LEVELKIT_EXPORT bool writeLevelText(LevelCheck& check, const TextSink& sink,
                                    const TextWriteOptions& options = {});

// The text of a level held in memory: it is encoded (encodeLevel at its default options) and
// checked, so that the text is the one of the file a save would write. Fails as levelToBytes and
// checkLevel do.
LEVELKIT_EXPORT Result<std::string> levelToText(LoadedLevel& level,
                                                const TextWriteOptions& options = {});

// What kind of fault stopped the reading.
enum class TextErrorKind : std::uint8_t {
    Syntax,    // a line is not what the text form allows there (what the error says it expected)
    Conflict,  // lines that disagree: a field given twice, an event outside its map, a gap
    Missing,   // a field that every text holds is not there; the position is the text's end
    Damaged,   // the text is of a level that has problems (its `problem:` lines), or holds a
               // part that a level built from text cannot keep
    Resize,    // the text changes the event map's size, which TextReadOptions::allowResize allows
    TooLarge,  // a size beyond what the format or TextReadOptions::maxDecodedBytes allows
    System,    // not the text's fault: `cause` says what failed (out of memory, compression)
};

// A fault of a text, at a line and a column (both from 1; the column counts bytes).
struct TextError {
    TextErrorKind kind = TextErrorKind::Syntax;
    std::string path;  // the name the caller gave the text; may be empty
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::string what;            // what was expected or is wrong, a phrase without a full stop
    std::optional<Error> cause;  // for System

    // "castle.txt:1204:7: event at (300, 5) is outside the 256 x 64 event map"; without a path,
    // the line and column alone lead.
    LEVELKIT_EXPORT std::string message() const;
};

struct TextReadOptions {
    // The level stream 3 is compressed at, as it is read; the caller encodes the others.
    int compressionLevel = kDefaultCompressionLevel;
    // Whether the text may give the event map another size than the one its stream table records
    // (`header stream 1: ... D decoded`): stream 3 holds tile layers of the old size, which
    // nothing here can change with it.
    bool allowResize = false;
    // The most decoded bytes that the four streams may take together; the format's own limit is
    // 4 GiB less a byte per stream.
    std::uint64_t maxDecodedBytes = kUnlimitedDecodedBytes;
};

// The level that a text describes, its streams 0, 1 and 2 decoded (as loadLevel with every flag
// gives them) and stream 3 compressed: encodeLevel or levelToBytes makes the file. The header's
// declared size, checksum and stream table are the text's until then, and are computed anew by
// the encode. Lines may come in any order; blank lines and lines that begin with `#` are skipped.
// An event's word is made from its type and identifiers, over the parameter bits of the word the
// line ends with, when it has one; a word whose type or identifiers disagree with the line's is
// refused. Nothing is allocated beyond what the text's sizes need within the options' limit.
LEVELKIT_EXPORT Result<LoadedLevel, TextError> levelFromText(std::string_view text,
                                                             std::string_view path = {},
                                                             const TextReadOptions& options = {});

}  // namespace levelkit
