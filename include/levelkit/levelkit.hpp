// Everything the levelkit library offers, in one include.
//
// Threads: each header says what may be called from several threads at once. In short, the library
// keeps no state of its own that changes: calls on different values may run on different threads at
// once, and one value may be read by several threads at once while none changes it.
#pragma once

#include <levelkit/base/cxx20.hpp>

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
