#include "run.hpp"

#ifdef _WIN32

#include <levelkit/platform/file_io.hpp>

int wmain(int argc, wchar_t** argv) {
    return levelkit::runWithUtf8Arguments(argc, argv, levelkit::inspect::runInspect);
}

#else

int main(int argc, char** argv) {
    return levelkit::inspect::runInspect(argc, argv);
}

#endif
