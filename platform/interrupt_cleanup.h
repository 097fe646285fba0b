#pragma once
// Interrupted runs leave nothing behind: a file a tool is writing under a
// work name is removed when the run is interrupted, before the program ends
// as the interrupt would have ended it. Interrupts are SIGINT, SIGTERM,
// SIGHUP and SIGPIPE; on Windows Ctrl-C, Ctrl-Break and the console closing
// (one implementation per system: interrupt_cleanup_posix.cpp, _win32.cpp).

#include <string>

// From now on an interrupt removes the file named by SetInterruptCleanupPath.
// An interrupt the program was started with ignored (nohup, `&` in a script)
// stays ignored.
void InstallInterruptCleanup();

// The file an interrupt removes; "" for none. Call it while InterruptsHeld,
// together with creating, renaming or removing that file, so that no
// interrupt falls between the file's change and its registration.
void SetInterruptCleanupPath(const std::string& path);

// Holds interrupts off while it lives; one that arrives meanwhile is acted on
// when it ends. Not nested.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};
