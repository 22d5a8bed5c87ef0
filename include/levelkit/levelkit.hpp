// Everything the levelkit library offers, in one include.
//
// Threads: each header says what may be called from several threads at once. In short, the library
// keeps no state of its own that changes: calls on different values may run on different threads at
// once, and one value may be read by several threads at once while none changes it.
#pragma once

// The interface is C++20 (std::span, designated initialisers); an older standard would fail deep
// inside a header instead of here.
#if __cplusplus < 202002L && !(defined(_MSVC_LANG) && _MSVC_LANG >= 202002L)
#error "levelkit needs C++20 or later: compile with -std=c++20 (CMake: cxx_std_20)"
#endif

#include <levelkit/archive/level_archive.hpp>
#include <levelkit/base/byte_buffer.hpp>
#include <levelkit/base/error.hpp>
#include <levelkit/content/event_map.hpp>
#include <levelkit/content/event_stats.hpp>
#include <levelkit/content/level_info.hpp>
#include <levelkit/content/swap_list.hpp>
#include <levelkit/level/check.hpp>
#include <levelkit/level/level_file.hpp>
#include <levelkit/level/loaded_level.hpp>
#include <levelkit/level/stream_files.hpp>
#include <levelkit/level/tile_swap.hpp>
#include <levelkit/platform/level_lock.hpp>
#include <levelkit/platform/safe_save.hpp>
#include <levelkit/text/level_text.hpp>
#include <levelkit/version.hpp>
