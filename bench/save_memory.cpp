// levelkit-save-memory: the two runs whose peak memory bench/save-memory compares.
//
//   levelkit-save-memory load LEVEL         loads every stream of LEVEL, and nothing else
//   levelkit-save-memory edit LEVEL OUT     the same, then changes one cell and saves to OUT,
//                                           compressing only the streams that changed
//
// A save tells an edited stream from an untouched one by the CRC taken at load, so the edit run
// should need at most the load's memory plus the compressed output.
#include <cstdio>
#include <string>

#include <levelkit/levelkit.hpp>

namespace {

int fail(const levelkit::Error& error) {
    std::fprintf(stderr, "levelkit-save-memory: %s\n", error.message().c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (!(mode == "load" && argc == 3) && !(mode == "edit" && argc == 4)) {
        std::fprintf(stderr, "usage: levelkit-save-memory load LEVEL | edit LEVEL OUT\n");
        return 2;
    }
    levelkit::Result<levelkit::LoadedLevel> level = levelkit::loadLevelFile(
        argv[2], levelkit::LoadInfo | levelkit::LoadEvents | levelkit::LoadDictionary);
    if (!level) {
        return fail(level.error());
    }
    if (mode == "load") {
        return 0;
    }
    levelkit::Result<levelkit::MutableEventMapView> map = levelkit::mutableEventMapOf(*level);
    if (!map) {
        return fail(map.error());
    }
    const levelkit::EventWord word = levelkit::eventAt(*map, 0, 0);
    if (levelkit::Status set = levelkit::setEventAt(*map, 0, 0, word ^ 1); !set) {
        return fail(set.error());
    }
    if (levelkit::Status saved =
            levelkit::saveLevelFile(*level, argv[3], {.mode = levelkit::EncodeMode::WhenChanged});
        !saved) {
        return fail(saved.error());
    }
    return 0;
}
