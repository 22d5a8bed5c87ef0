/*
 * Converts each UTF-16 argument to UTF-8, builds a null-terminated pointer array over those
 * strings, and calls `run` while the console's output code page is UTF-8.
 */
#include "support/arguments.hpp"

#include <windows.h>

#include <string>
#include <vector>

#include "support/files.hpp"

namespace levelkit {

int runWithUtf8Arguments(int argc, wchar_t** argv, int (*run)(int argc, const char* const* argv)) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(utf8FromWide(argv[i]));
    }
    // The pointers borrow from `arguments`, which is not changed again, so they stay valid for the
    // whole of `run`.
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    pointers.push_back(nullptr);
    const UINT consolePage = ::GetConsoleOutputCP();
    ::SetConsoleOutputCP(CP_UTF8);
    const int status = run(argc, pointers.data());
    // A page of 0 means the current page could not be read, so there is none to restore.
    if (consolePage != 0) {
        ::SetConsoleOutputCP(consolePage);
    }
    return status;
}

}  // namespace levelkit
