#include "run.hpp"

#ifdef _WIN32

#include "support/arguments.hpp"

int wmain(int argc, wchar_t** argv) {
    return levelkit::runWithUtf8Arguments(argc, argv, levelkit::build::runBuild);
}

#else

#include <levelkit/platform/safe_save.hpp>

int main(int argc, char** argv) {
    // An interrupted save leaves no temporary file behind.
    levelkit::installSignalCleanup();
    return levelkit::build::runBuild(argc, argv);
}

#endif
