#include "tool/messages.hpp"

#include <cstdio>

namespace levelkit {

void printError(const Error& error) {
    for (const std::string& line : error.lines) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
}

void printLoaded(const std::string& path) {
    std::printf("Level %s loaded.\n", path.c_str());
}

}  // namespace levelkit
