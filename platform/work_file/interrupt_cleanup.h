#pragma once
// Interrupted runs leave nothing behind: what a tool is making on disk is
// registered here, and an interrupt removes it before the program ends as
// the interrupt would have ended it. Interrupts are SIGINT, SIGTERM, SIGHUP
// and SIGPIPE; on Windows Ctrl-C, Ctrl-Break and the console closing (one
// implementation per system: interrupt_cleanup_posix.cpp, _win32.cpp).
//
// An interrupt removes, in this order: the work file, the lock file, then
// the listed files, then the listed folders that are empty by then.

#include <string>
#include <vector>

// How the paths handed to the functions below are spelled, for Windows'
// sake: in the system's own code page (a tool that opens its files by the
// narrow calls) or in UTF-8 (a tool that converts every path it opens).
// The same bytes either way on POSIX.
enum class PathSpelling { kSystem, kUtf8 };

// What an interrupt does before any file goes (a tool's signer stopped, so
// it does not write on); safe to call from a signal handler.
using InterruptFirstStep = void (*)();

// From now on an interrupt removes what is registered below. An interrupt
// the program was started with ignored (nohup, `&` in a script) stays
// ignored.
void InstallInterruptCleanup(PathSpelling spelling = PathSpelling::kSystem, InterruptFirstStep first = nullptr);

// The work file an interrupt removes; "" for none. Call it while
// InterruptsHeld, together with creating, renaming or removing that file, so
// that no interrupt falls between the file's change and its registration.
void SetInterruptCleanupPath(const std::string& path);

// A second such file: a lock held beside an output, removed after the work
// file.
void SetInterruptLockPath(const std::string& path);

// What a run has made so far besides a work file (an extraction's files and
// its work folder): the `files` are deleted, then the `folders` removed in
// their order where they are empty by then. Replaces the lists set before;
// empty lists for none.
void SetInterruptCleanupEntries(const std::vector<std::string>& files, const std::vector<std::string>& folders);

// Holds interrupts off while it lives; one that arrives meanwhile is acted on
// when the outermost one ends. Main thread only.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};
