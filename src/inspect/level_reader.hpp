// Reading a level's bytes for its inspection: from a file, or as a stream from a pipe, a FIFO or
// standard input ("-").
#pragma once

#include <optional>

#include <levelkit/archive/level_archive.hpp>

#include "inspection.hpp"

namespace levelkit::inspect {

// The level's header and streams; empty when the source cannot give them, with the reason among
// the report's problems. Fills the report's file size and the header's facts. A regular file is
// read up to what its header records and the bytes after stream 3 are counted, not read; a stream
// is read the same way, then drained to its end to count what follows (at most
// kMaxCountedTrailing bytes of it).
std::optional<LevelArchive> readArchive(LevelReport& report);

// Where a stream stops being drained: a source such as a character device may never end.
inline constexpr std::uint64_t kMaxCountedTrailing = std::uint64_t{1} << 30;

}  // namespace levelkit::inspect
