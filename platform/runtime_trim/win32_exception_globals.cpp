// The C++ runtime's per-thread exception state, provided by the executable
// itself (see runtime_trim.cpp for why it brings pieces of the runtime).
//
// The runtime keeps this state in a thread_local variable, which this
// compiler emulates for Windows with libgcc's general emulated TLS (about
// 1.5 KB of code and unwind tables) that nothing else in the bootstrap
// needs. Here it sits in a TLS slot of its own, made and used through the
// same thread primitives the emulation uses, so the process makes the same
// calls in the same order: the slot allocated once, on the first exception,
// with a destructor for each thread's state run when that thread ends; each
// query keeps the thread's last error as it was; a thread's state allocated
// zeroed the first time it asks.
//
// Windows only: the native build keeps the runtime's own.

#include <bits/gthr.h>

#include <cstdlib>

namespace {

// __cxa_eh_globals of the C++ ABI: the exceptions this thread has caught
// and not yet finished with, and how many it has thrown and not yet caught.
struct ExceptionGlobals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};

__gthread_once_t g_slotOnce = __GTHREAD_ONCE_INIT;
__gthread_key_t g_slot;

void ReleaseThreadGlobals(void* globals) { std::free(globals); }

// Without the slot the runtime cannot throw at all; it stops as the
// emulation does.
void MakeSlot() {
  if (__gthread_key_create(&g_slot, ReleaseThreadGlobals) != 0) std::abort();
}

}  // namespace

extern "C" ExceptionGlobals* __cxa_get_globals() noexcept {
  // A process the runtime deems single-threaded has one state, as with the
  // emulation.
  if (!__gthread_active_p()) {
    static ExceptionGlobals onlyThread;
    return &onlyThread;
  }
  __gthread_once(&g_slotOnce, MakeSlot);
  auto* globals = static_cast<ExceptionGlobals*>(__gthread_getspecific(g_slot));
  if (globals == nullptr) {
    globals = static_cast<ExceptionGlobals*>(std::calloc(1, sizeof(ExceptionGlobals)));
    if (globals == nullptr) std::abort();
    __gthread_setspecific(g_slot, globals);
  }
  return globals;
}

extern "C" ExceptionGlobals* __cxa_get_globals_fast() noexcept { return __cxa_get_globals(); }
