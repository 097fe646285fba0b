// Pieces of the C++ runtime that the bootstrap provides itself, so that the
// statically linked runtime does not bring what they would bring. The
// bootstrap is downloaded by every user and its own code is all we add to the
// product's files; each piece here keeps tens of kilobytes out of it (the
// figures are in cmake/size.cmake). Linked into the Windows executables that
// call hzl_minimize_size(), before the runtime's libraries, so the linker
// takes these and never looks for the runtime's own.
//
// The PE linker keeps every unwind table (.eh_frame) and with it every
// function it describes, so section garbage collection cannot drop the
// unused parts of a runtime object once one function of it is needed: a
// reference to one symbol costs the whole object.

#include <cstdlib>
#include <new>
#include <typeinfo>

#include "platform/core/exception.h"

namespace {

// Stands in for std::logic_error, std::runtime_error and their kin, whose
// constructors bring the runtime's copy-on-write string and its whole
// instantiation (some 45 KB with unwind tables). Raised only by a library
// call the program got wrong (an index past the end, a null string): a fault
// of ours, reported like any other exception with the library's own text.
DECLARE_EXCEPTION_CLASS(ELibraryError, Exception);

[[noreturn]] void RaiseLibraryError(const char* text) { throw ELibraryError(text != nullptr ? text : ""); }

}  // namespace

// The runtime's throw helpers, which its headers call out of line. Those that
// raise an exception without a text throw the same object as the runtime's.
namespace std {

void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_bad_cast() { throw std::bad_cast(); }
void __throw_bad_typeid() { throw std::bad_typeid(); }
void __throw_bad_exception() { throw std::bad_exception(); }

// A length beyond what a string or vector can hold: the memory asked for
// cannot be had, and the report says so as it does for any allocation.
void __throw_length_error(const char*) { throw std::bad_alloc(); }

void __throw_logic_error(const char* text) { RaiseLibraryError(text); }
void __throw_domain_error(const char* text) { RaiseLibraryError(text); }
void __throw_invalid_argument(const char* text) { RaiseLibraryError(text); }
void __throw_out_of_range(const char* text) { RaiseLibraryError(text); }
// The positions are left out: the text says which call it was.
void __throw_out_of_range_fmt(const char* format, ...) { RaiseLibraryError(format); }
void __throw_runtime_error(const char* text) { RaiseLibraryError(text); }
void __throw_range_error(const char* text) { RaiseLibraryError(text); }
void __throw_overflow_error(const char* text) { RaiseLibraryError(text); }
void __throw_underflow_error(const char* text) { RaiseLibraryError(text); }

}  // namespace std

// The runtime's demangler (about 46 KB with the formatted printing it uses)
// is asked for by its default terminate handler, which prints the type of an
// exception that ends the program to the standard error stream; a GUI
// program has none. The link routes the call here
// (-Wl,--wrap=__cxa_demangle): "not a valid name", so the handler prints the
// name as the runtime stores it. The failure report never asks (see
// exception_report.h).
extern "C" char* __wrap___cxa_demangle(const char*, char*, std::size_t*, int* status) {
  constexpr int kInvalidMangledName = -2;
  if (status != nullptr) *status = kInvalidMangledName;
  return nullptr;
}
