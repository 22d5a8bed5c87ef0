// The limit on decoded bytes that loading and checking share, so that one level under one limit
// is refused by both or by neither.
#pragma once

#include <cstdint>

#include <levelkit/archive/level_archive.hpp>

namespace levelkit {

// What the header records the four streams decode to, together, and the stream whose claim takes
// the total past the limit (-1 when it stays within). All four count, whichever are decoded: the
// claim is the level's, and a stream carried undecoded today is decoded by the next check.
struct DecodedClaim {
    std::uint64_t recorded = 0;
    int overStream = -1;
};

inline DecodedClaim decodedClaim(const LevelArchive& archive, std::uint64_t limit) {
    DecodedClaim claim;
    for (std::size_t n = 0; n < kStreamCount; ++n) {
        claim.recorded += archive.streams[n].uncompressedSize;
        if (claim.overStream < 0 && claim.recorded > limit) {
            claim.overStream = static_cast<int>(n);
        }
    }
    return claim;
}

}  // namespace levelkit
