// Level bytes through the file wrappers, for what only files show: reading or checking a path must
// give what parsing or checking the same bytes in memory gives (the same archive, or the same
// failure; the same problems), and writing an archive or saving a loaded level must put on disk
// exactly the bytes the in-memory core makes.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <levelkit/levelkit.hpp>

#include "fuzz_support.hpp"

using fuzzsupport::check;
using fuzzsupport::kCheckOptions;
using fuzzsupport::kLoadOptions;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzzsupport::kMaxInputSize) {
        return 0;
    }
    const fuzzsupport::Scratch& scratch = fuzzsupport::scratch();
    const std::string level = scratch.file("level");
    const std::string saved = scratch.file("saved");
    const std::span<const std::uint8_t> input(data, size);
    fuzzsupport::writeBytes(level, input);
    const levelkit::Result<levelkit::LevelCheck> fileCheck =
        levelkit::checkLevelFile(level, kCheckOptions);
    const levelkit::Result<levelkit::LevelCheck> bytesCheck =
        levelkit::checkLevel(input, kCheckOptions);
    check(fileCheck.ok() && bytesCheck.ok() && fileCheck->problems == bytesCheck->problems &&
              fileCheck->fileSize == bytesCheck->fileSize &&
              fileCheck->computedChecksum == bytesCheck->computedChecksum,
          "checking a file finds what checking its bytes finds");

    const levelkit::Result<levelkit::LevelArchive> fromFile = levelkit::readLevelFile(level);
    const levelkit::Result<levelkit::LevelArchive> fromMemory = levelkit::parseLevel(input, level);
    check(fromFile.ok() == fromMemory.ok(), "a file reads exactly when its bytes parse");
    if (!fromFile) {
        check(fromFile.error().kind == fromMemory.error().kind &&
                  fromFile.error().message() == fromMemory.error().message(),
              "a file fails to read as its bytes fail to parse");
        return 0;
    }
    const levelkit::Result<std::vector<std::uint8_t>> bytes = levelkit::serializeLevel(*fromMemory);
    check(bytes.ok() && levelkit::serializeLevel(*fromFile).ok() &&
              *levelkit::serializeLevel(*fromFile) == *bytes,
          "a file reads to the archive its bytes parse to");
    check(levelkit::writeLevelFile(*fromFile, saved).ok(), "a read archive can be written");
    check(fuzzsupport::readBytes(saved) == *bytes, "a written file holds the serialized archive");

    // As the tile swap does: load the information and the dictionary, save them back.
    const unsigned flags = levelkit::LoadInfo | levelkit::LoadDictionary;
    levelkit::Result<levelkit::LoadedLevel> loaded =
        levelkit::loadLevelFile(level, flags, kLoadOptions);
    if (!loaded) {
        return 0;
    }
    levelkit::Result<levelkit::LevelArchive> again = levelkit::parseLevel(input, level);
    levelkit::Result<levelkit::LoadedLevel> inMemory =
        levelkit::loadLevel(std::move(*again), flags, kLoadOptions);
    check(inMemory.ok(), "a file loads exactly when its bytes load");
    const levelkit::Result<std::vector<std::uint8_t>> encoded =
        levelkit::levelToBytes(*inMemory, fuzzsupport::kFastEncode);
    const levelkit::Status save = levelkit::saveLevelFile(*loaded, saved, fuzzsupport::kFastEncode);
    check(save.ok() == encoded.ok(), "a level saves exactly when it encodes");
    if (save) {
        check(fuzzsupport::readBytes(saved) == *encoded, "a saved file holds the encoded level");
    } else {
        check(save.error().kind == encoded.error().kind &&
                  save.error().step == encoded.error().step &&
                  save.error().stream == encoded.error().stream && save.error().path == saved,
              "a save fails as the encode fails, naming the file");
    }
    return 0;
}
