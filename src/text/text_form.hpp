// The facts of the text form that its writer and its reader share.
#pragma once

#include <cstddef>
#include <string_view>

namespace levelkit::textform {

inline constexpr std::string_view kFirstLinePrefix = "levelkit-dump ";

// Bytes, and entries of the per-tile word array, per line of a long block; a block of at most a
// line is written as `LABEL: ...`, a longer one as `LABEL OFFSET: ...` with hex offsets of at
// least kMinOffsetDigits digits.
inline constexpr std::size_t kBytesPerLine = 32;
inline constexpr std::size_t kWordsPerLine = 8;
inline constexpr int kMinOffsetDigits = 4;

// Version 2: a run of lines of zeros, `LABEL OFFSET: zeros COUNT`.
inline constexpr std::string_view kZeros = "zeros";
inline constexpr unsigned kZeroRunsVersion = 2;

inline constexpr std::string_view kProblem = "problem: ";
inline constexpr std::string_view kNotInUse = " (not in use)";
inline constexpr std::string_view kBeyond = "; beyond:";

}  // namespace levelkit::textform
