// The body of a Windows program's wmain.
#pragma once

#ifdef _WIN32

namespace levelkit {

// Windows hands a narrow main its arguments in the ANSI code page, which cannot hold most names, so
// a program takes them as UTF-16 and `run` gets them as UTF-8, the encoding of every path inside
// the programs (files are opened by their UTF-16 names again). While `run` runs, the console shows
// printed text as UTF-8; the user's own code page, which outlives the process, is put back
// afterwards. Returns what `run` returns.
int runWithUtf8Arguments(int argc, wchar_t** argv, int (*run)(int argc, const char* const* argv));

}  // namespace levelkit

#endif
