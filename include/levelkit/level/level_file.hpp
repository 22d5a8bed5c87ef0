// Levels as files: thin wrappers that read a path into the in-memory core and write through the
// one safe writer (replaceFile).
//
// Threads: every function here may be called from several threads at once, on different levels and
// paths. A program that loads, changes and saves a level holds the level's lock (level_lock.hpp)
// from the load to the save, so that saves of one path never overlap and no writer's change is
// lost.
#pragma once

#include <levelkit/base/cxx20.hpp>

#include <string>

#include <levelkit/archive/level_archive.hpp>
#include <levelkit/base/error.hpp>
#include <levelkit/base/export.hpp>
#include <levelkit/level/loaded_level.hpp>

namespace levelkit {

// Reads the level at `path`. The file's length is checked against its header before any stream
// buffer is sized, and bytes after stream 3 are not read. Fails at the step ReadingFile, naming
// `path`, with CannotOpen, ShortFile (as parseLevel), ReadFailed or OutOfMemory.
LEVELKIT_EXPORT Result<LevelArchive> readLevelFile(const std::string& path);

// Writes the header exactly as it stands in memory and the four streams through replaceFile: on
// failure (WriteFailed) the old file is untouched. Misuse when a stream is not held.
LEVELKIT_EXPORT Status writeLevelFile(const LevelArchive& archive, const std::string& path);

// readLevelFile, then loadLevel; a failure of the load names `path`.
LEVELKIT_EXPORT Result<LoadedLevel> loadLevelFile(const std::string& path, unsigned flags,
                                                  const LoadOptions& options = {});

// encodeLevel, then writeLevelFile; a failure of the encode names `path`.
LEVELKIT_EXPORT Status saveLevelFile(LoadedLevel& level, const std::string& path,
                                     const EncodeOptions& options = {});

}  // namespace levelkit
