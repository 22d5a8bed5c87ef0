#include "tool/messages.hpp"

#include <cstdio>

namespace levelkit {

void printLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
}

void printError(const Error& error) {
    printLines(error.lines);
}

std::string loadedLine(const std::string& path) {
    return "Level " + path + " loaded.";
}

void printLoaded(const std::string& path) {
    std::puts(loadedLine(path).c_str());
}

}  // namespace levelkit
