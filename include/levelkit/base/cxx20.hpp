// The interface is C++20 (std::span, designated initialisers, concepts in the standard headers):
// every public header includes this one first, so that an older standard stops here with a plain
// message instead of failing deep inside a standard header.
#pragma once

#if __cplusplus < 202002L && !(defined(_MSVC_LANG) && _MSVC_LANG >= 202002L)
#error "levelkit needs C++20 or later: compile with -std=c++20 (CMake: cxx_std_20)"
#endif
