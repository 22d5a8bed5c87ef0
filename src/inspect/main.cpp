#include "run.hpp"

#ifdef _WIN32

#include "support/arguments.hpp"

int wmain(int argc, wchar_t** argv) {
    return levelkit::runWithUtf8Arguments(argc, argv, levelkit::inspect::runInspect);
}

#else

#include <levelkit/platform/safe_save.hpp>

int main(int argc, char** argv) {
    // A signal that comes to a worker while the main thread saves a picture must not leave the
    // picture's temporary file behind.
    levelkit::installSignalCleanup();
    return levelkit::inspect::runInspect(argc, argv);
}

#endif
