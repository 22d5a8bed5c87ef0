// "N of M levels" on standard error while a long run goes on, when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace levelkit::inspect {

bool isTerminal(std::FILE* stream);

class Progress {
public:
    // Shows nothing unless standard error is a terminal.
    explicit Progress(std::size_t total);
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Redraws the line once the run has lasted a second, and then at most ten times a second.
    void update(std::size_t done);
    // Erases the line, so that an error line or the end of the run finds a clean terminal.
    void clear();
    // Erases the line when standard output shares the terminal, before a report is written there.
    void beforeOutput();
    // Writes `line` and its line end to standard error, past the progress line.
    void printError(std::string_view line);

private:
    using Clock = std::chrono::steady_clock;
    bool terminal_ = false;
    bool outputOnTerminal_ = false;
    bool shown_ = false;
    std::size_t total_ = 0;
    std::size_t lastWidth_ = 0;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
};

}  // namespace levelkit::inspect
