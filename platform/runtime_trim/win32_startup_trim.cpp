// Pieces of the startup code (mingw's crt2.o asks for them) that the
// executable provides itself, as runtime_trim.cpp does for the C++ runtime:
// each does what the startup's own does in our executables, without what
// the startup's own would bring into every one of them.

#include <cmath>

// The start-up's pass over pseudo relocations, called before anything else
// runs, patches the references to data imported from DLLs that the linker
// could only resolve through such a list. Our executables import functions
// only: their list is empty, which cmake/windows_sections.ld asserts at
// every link, and over an empty list the runtime's own pass calls nothing
// and changes nothing. It would bring some 3 KB: its walk over the
// sections, the error report it prints, and VirtualQuery and VirtualProtect
// among the imports.
extern "C" void _pei386_runtime_relocator() {}

// The handler for errors of the math library that the start-up installs
// only when _MINGW_INSTALL_DEBUG_MATHERR is 1, which the runtime defines as
// -1: it is never installed, so never called. The runtime's own would print
// to the standard error stream, which a GUI program has not, and return 0,
// as this one does; it would bring 0.5 KB with its texts and fprintf.
extern "C" int _matherr(struct _exception*) { return 0; }
