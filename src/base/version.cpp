/*
 * Reports the version the build defines, as text and as a number.
 */
#include <levelkit/version.hpp>

namespace levelkit {

std::string_view versionString() noexcept {
    return LEVELKIT_VERSION_STRING;
}

std::uint32_t versionNumber() noexcept {
    return LEVELKIT_VERSION_NUMBER;
}

}  // namespace levelkit
