// The one safe way of saving a file: the path holds its old content or the complete new one at
// every moment, and the saved file is still the file it was (owner, group, mode, ACLs, extended
// attributes, hard links, the symbolic link that names it).
//
// Threads: replaceFile may be called from several threads at once, on different paths. Saves of one
// path must not overlap: one written in place (see below) can mix with another, so a program keeps
// them apart, a level's with its lock (level_lock.hpp). The signals that a save holds back
// are held back in the calling thread only: a program that wants a signal never to end it mid-save
// blocks that signal in its other threads.
#pragma once

#include <levelkit/base/cxx20.hpp>

#include <cstdint>
#include <span>
#include <string>

#include <levelkit/base/error.hpp>
#include <levelkit/base/export.hpp>

namespace levelkit {

// Saves the concatenation of `pieces` as the file at `path`.
//
// A symbolic link is kept and the file at the end of its chain is saved (a dangling link creates
// its target, as opening it for writing would). The name is resolved relative to an open folder,
// so any name and path the file system accepts can be saved. Links are followed as the kernel
// follows protected links, whatever the system's setting: a link in a world-writable sticky folder
// (/tmp) is followed only when it belongs to the folder's owner or to the caller (effective user);
// any other is refused with EACCES and its target is left as it was.
//
// An existing file that the caller cannot open for writing is refused with EACCES, as opening it
// for writing would refuse it; a folder is refused with EISDIR. Otherwise the save replaces the
// file: the bytes go to a new file in the same folder (on Linux an unnamed O_TMPFILE, given a short
// name only once complete), which gets the old file's owner and group, ACLs, extended attributes
// and permission bits, is synced, and is renamed over the old name; the folder is synced after.
// A new file gets 0666 under the umask (or the folder's default ACL), as opening it would give.
//
// When a replacement cannot keep the file what it was, the bytes are written into the file itself
// instead: several hard links; not a regular file; an owner or group the caller cannot give the new
// file; attributes that cannot be copied; a folder the caller cannot create a file in; a rename the
// system refuses (EPERM, EBUSY, EXDEV). A regular file is first copied whole to NAME.lkbackup
// beside it (NAME being the last name of the link chain), synced before the copy gets that name and
// the folder synced after; then the new length is reserved, so that a full disk fails before the
// first byte changes, the bytes are written, the file is cut to the new length and synced, and the
// copy is removed. A failed write puts the copy back. A process that dies in between leaves the
// copy, whole: it is what the file holds until the next save (which keeps it until its own write
// is done) or lockLevelFile (which puts it back). Only a copy that is a regular file with one name,
// owned by the caller or by the file's owner, is taken for one; anything else of that name is
// removed before a copy is made. Where no copy can be made (a folder the caller cannot create
// files in, a file it cannot read, a name too long for the suffix) the file is written in place
// all the same, and a kill in the middle of the write can leave it damaged.
//
// SIGINT, SIGTERM and SIGHUP are held back in the calling thread while a temporary file has a name
// and during a write in place, so that such a signal ends the process only once the file is whole
// and no temporary file is left. In a program with several threads such a signal can come to
// another thread; installSignalCleanup covers that.
//
// On failure the old file is as it was, no temporary file is left, and the error is WriteFailed at
// the step Writing, naming the path and the system's error.
//
// On Windows paths are UTF-8 and the save is MoveFileExW(MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH) of a flushed temporary file; a link is followed, and the new file takes
// the folder's default permissions.
LEVELKIT_EXPORT Status replaceFile(const std::string& path,
                                   std::span<const std::span<const std::uint8_t>> pieces);

// Opt-in, once at start-up: makes SIGINT, SIGTERM and SIGHUP, in whichever thread they arrive,
// remove the named temporary files of the saves in progress before their default action ends the
// process (the signal is then raised again with the default disposition, so the process still
// dies by it). Only signals at their default disposition when it is called are taken over: one
// the program ignores (as under nohup) or handles itself is left as it is. Calling it again does
// nothing; the library installs no handler unless asked. A copy left by a write in place
// (NAME.lkbackup) is not removed: it is whole, and the file may not be. Does nothing on Windows.
LEVELKIT_EXPORT void installSignalCleanup();

}  // namespace levelkit
