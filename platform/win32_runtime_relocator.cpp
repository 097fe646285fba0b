// The start-up's pass over pseudo relocations, provided by the executable
// itself (see runtime_trim.cpp for why it brings pieces of the runtime).
//
// The startup code calls this before anything else runs, to patch the
// references to data imported from DLLs that the linker could only resolve
// through such a list. Our executables import functions only: their list is
// empty, which cmake/windows_sections.ld asserts at every link, and over an
// empty list the runtime's own pass calls nothing and changes nothing. It
// would bring some 3 KB: its walk over the sections, the error report it
// prints, and VirtualQuery and VirtualProtect among the imports.

extern "C" void _pei386_runtime_relocator() {}
