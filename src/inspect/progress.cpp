/*
 * Draws a one-line counter on standard error in place with a carriage return, and remembers its
 * width so that clear can blank it. beforeOutput and printError clear it first, so that report
 * lines and errors do not land on it.
 */
#include "progress.hpp"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace levelkit::inspect {

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
    return ::_isatty(::_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
}

Progress::Progress(std::size_t total)
    : terminal_(isTerminal(stderr)),
      outputOnTerminal_(terminal_ && isTerminal(stdout)),
      total_(total),
      start_(Clock::now()) {}

void Progress::update(std::size_t done) {
    if (!terminal_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    // Short runs show no line. lastDrawn_ starts at the clock's epoch, so the first draw is never
    // held back.
    if (now - start_ < std::chrono::seconds(1) ||
        now - lastDrawn_ < std::chrono::milliseconds(100)) {
        return;
    }
    const std::string line =
        "levelkit-inspect: " + std::to_string(done) + " of " + std::to_string(total_) + " levels";
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    shown_ = true;
    lastWidth_ = line.size();
    lastDrawn_ = now;
}

void Progress::clear() {
    if (!shown_) {
        return;
    }
    // Spaces printed without a string of them: it runs in the destructor too, and never throws.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(lastWidth_), "");
    std::fflush(stderr);
    shown_ = false;
}

void Progress::beforeOutput() {
    if (outputOnTerminal_) {
        clear();
    }
}

void Progress::printError(std::string_view line) {
    clear();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

}  // namespace levelkit::inspect
