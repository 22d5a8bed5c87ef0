// Split and fuse: a level's four streams to and from raw stream files beside it,
// "<level>.data0" to "<level>.data3", each holding exactly one stream's decoded bytes.
#pragma once

#include <string>
#include <vector>

#include <levelkit/base/error.hpp>

namespace levelkit {

// "<level>.data<n>" for stream n.
std::string rawStreamFileName(const std::string& levelPath, int stream);

// Decodes every stream into its raw stream file. Gives the lines the split mode prints, each
// without its line end: on success as the value; on failure the first failure, with the lines in
// `printed` when it is given. A stream that fails leaves its raw stream file as it was.
Result<std::vector<std::string>> splitStreamFiles(const std::string& levelPath,
                                                  std::vector<std::string>* printed = nullptr);

// Compresses every raw stream file that exists into its stream and rewrites the level with a fresh
// checksum and declared size; streams without a raw stream file are kept as read. Gives the lines
// the fuse mode prints, as splitStreamFiles does.
Result<std::vector<std::string>> fuseStreamFiles(const std::string& levelPath,
                                                 std::vector<std::string>* printed = nullptr);

// splitStreamFiles, printed. True when the level was read and all four streams were decoded and
// written.
bool splitLevel(const std::string& levelPath);

// fuseStreamFiles, printed. True when the level was read, every raw stream file found was
// compressed, and the level was written.
bool fuseLevel(const std::string& levelPath);

}  // namespace levelkit
