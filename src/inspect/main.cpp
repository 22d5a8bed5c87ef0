#include "run.hpp"

#ifdef _WIN32

#include <windows.h>

#include <levelkit/platform/file_io.hpp>

#include <string>
#include <vector>

// Windows hands a narrow main its arguments in the ANSI code page, which cannot hold most names;
// wmain gets them as UTF-16 and hands them on as UTF-8, the encoding of every path in the program.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(levelkit::utf8FromWide(argv[i]));
    }
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    pointers.push_back(nullptr);
    // The console shows the printed paths as UTF-8; its own code page is put back afterwards.
    const UINT consolePage = ::GetConsoleOutputCP();
    ::SetConsoleOutputCP(CP_UTF8);
    const int status = levelkit::inspect::runInspect(argc, pointers.data());
    if (consolePage != 0) {
        ::SetConsoleOutputCP(consolePage);
    }
    return status;
}

#else

int main(int argc, char** argv) {
    return levelkit::inspect::runInspect(argc, argv);
}

#endif
