// What the platform files share: paths in the form the system takes, and the error of a failed
// write.
#pragma once

#include <string>
#include <string_view>

#include <levelkit/base/error.hpp>

#include "support/files.hpp"

namespace levelkit::detail {

#ifdef _WIN32
// The system's text for a GetLastError code, without its closing full stop.
std::string systemText(unsigned long error);

// WriteFailed at the step Writing, naming `path`, with a GetLastError code.
Error writeFailure(const std::string& path, unsigned long error);
#else
// WriteFailed at the step Writing, naming `path`, with an errno value.
Error writeFailure(const std::string& path, int error);

// Puts back the copy that a write in place of the file at `path` left when it did not finish
// (safe_save.cpp), so that whoever locks the level reads it whole. Nothing to do is success.
Status restoreInterruptedSave(const std::string& path);
#endif

}  // namespace levelkit::detail

#ifndef _WIN32

#include <unistd.h>

#include <utility>

namespace levelkit::detail {

// A file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

}  // namespace levelkit::detail

#endif
