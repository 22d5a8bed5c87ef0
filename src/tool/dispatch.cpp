/*
 * Chooses the tool's mode from how many arguments there are and, with two arguments, from the
 * first one. FUSE and SPLIT are matched without regard to ASCII letter case, and any other first
 * argument is taken as a level, with the second argument as its swap list. A single argument asks
 * for statistics.
 */
#include "tool/dispatch.hpp"

#include <cstdio>
#include <string_view>

#include "tool/stats_mode.hpp"
#include "tool/stream_files.hpp"
#include "tool/tile_swap_mode.hpp"

namespace levelkit {
namespace {

// Whole-string comparison with only the ASCII letters folded; the keywords are upper case.
bool isKeyword(std::string_view argument, std::string_view keyword) {
    if (argument.size() != keyword.size()) {
        return false;
    }
    for (std::size_t i = 0; i < argument.size(); ++i) {
        const char c = argument[i];
        // Only a to z are raised, and every other byte must equal the keyword exactly: "fuse" and
        // "Fuse" match FUSE, but "fusé" does not.
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper != keyword[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

int runCommand(int argc, const char* const* argv) {
    // argc counts the program name, so `levelkit split castle.lvl` gives 3 and takes this branch.
    if (argc == 3) {
        if (isKeyword(argv[1], "FUSE")) {
            if (fuseLevel(argv[2])) {
                std::puts("Available datastreams successfully compressed!\n");
            }
        } else if (isKeyword(argv[1], "SPLIT")) {
            if (splitLevel(argv[2])) {
                std::puts("Datastreams successfully extracted!\n");
            }
        } else {
            runTileSwap(argv[1], argv[2]);
        }
    } else if (argc == 2) {
        runStatistics(argv[1]);
    } else {
        std::printf("You're doing it wrong!");
    }
    // The status is 0 even when a mode failed or the usage was wrong; the outcome shows only in
    // the printed text.
    return 0;
}

}  // namespace levelkit
