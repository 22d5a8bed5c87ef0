// Raw stream files that are not regular files, as fuse meets them: a folder is refused with its
// reason, and a pipe or a /proc file, whose length only reading tells, is read to its end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "level_builder.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using levelgen::Bytes;
using testsupport::runLevelkit;

TEST(RawStreamFiles, AFolderIsRefusedAndPipesAndProcFilesAreReadWhole) {
    if (testsupport::windowsTarget()) {
        GTEST_SKIP() << "pipes as files and /proc are POSIX";
    }
    testsupport::ScratchDir dir;
    const std::string level = dir.file("odd.lvl");
    levelgen::writeFile(level,
                        levelgen::buildLevel(levelgen::sampleLevel(levelgen::kSmallVersion)));
    fs::create_directory(level + ".data2");
    const Bytes piped = levelgen::pseudoRandomBytes(200000, 7);  // more than a pipe buffers
    ASSERT_EQ(::mkfifo((level + ".data1").c_str(), 0600), 0);
    fs::create_symlink("/proc/version", level + ".data3");
    std::ifstream version("/proc/version", std::ios::binary);
    const Bytes proc((std::istreambuf_iterator<char>(version)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(proc.empty());

    // The pipe's writer: a child that gives up after a while if fuse never opens the pipe.
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::alarm(20);
        std::ofstream pipe(level + ".data1", std::ios::binary);
        pipe.write(reinterpret_cast<const char*>(piped.data()),
                   static_cast<std::streamsize>(piped.size()));
        ::_exit(pipe ? 0 : 1);
    }
    const testsupport::RunResult fuse = runLevelkit({"FUSE", level});
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_EQ(fuse.out, "Level " + level + " loaded.\nCouldn't find stream 0!\n" +
                            "Failed to read file: " + level + ".data2 (Is a directory)\n" +
                            "An error occurred while compressing stream 2!\n");

    for (int i = 1; i <= 3; ++i) {
        fs::remove(level + ".data" + std::to_string(i));
    }
    runLevelkit({"SPLIT", level});
    EXPECT_EQ(levelgen::readFile(level + ".data1"), piped);
    EXPECT_EQ(levelgen::readFile(level + ".data3"), proc);
}

}  // namespace
