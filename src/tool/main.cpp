#include "tool/dispatch.hpp"

#ifdef _WIN32

#include "support/arguments.hpp"

int wmain(int argc, wchar_t** argv) {
    return levelkit::runWithUtf8Arguments(argc, argv, levelkit::runCommand);
}

#else

#include <csignal>

#include <levelkit/platform/safe_save.hpp>

int main(int argc, char** argv) {
    // A reader of standard output that went away (`levelkit LEVEL LIST | true`) must not end the
    // tool in the middle of a save, nor change its status: the lost output is all that is lost.
    std::signal(SIGPIPE, SIG_IGN);
    levelkit::installSignalCleanup();
    return levelkit::runCommand(argc, argv);
}

#endif
