#pragma once
// The Win32 handles and allocations the platform opens on its own, each a
// type of its own over the one owner (unique_handle.h): released exactly
// once, on every way out, with the call that belongs to it.

#include <windows.h>

#include <memory>
#include <type_traits>

#include "unique_handle.h"

// A file or folder from CreateFileA, which reports failure as
// INVALID_HANDLE_VALUE.
struct Win32FileHandleTraits {
  using Value = HANDLE;
  static Value Invalid() { return INVALID_HANDLE_VALUE; }
  struct Closer {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
  };
};
using UniqueFileHandle = UniqueHandle<Win32FileHandleTraits>;

// A kernel object such as a process token (OpenProcessToken), where no
// handle is null.
struct Win32KernelHandleTraits {
  using Value = HANDLE;
  static Value Invalid() { return nullptr; }
  struct Closer {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
  };
};
using UniqueKernelHandle = UniqueHandle<Win32KernelHandleTraits>;

// A folder search from FindFirstFileA, ended with FindClose, not CloseHandle.
struct Win32FindHandleTraits {
  using Value = HANDLE;
  static Value Invalid() { return INVALID_HANDLE_VALUE; }
  struct Closer {
    void operator()(HANDLE find) const { FindClose(find); }
  };
};
using UniqueFindHandle = UniqueHandle<Win32FindHandleTraits>;

// Memory the system allocated for the caller with LocalAlloc (security
// descriptors from SDDL, SID texts).
struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
template <typename T>
using LocalMemory = std::unique_ptr<std::remove_pointer_t<T>, LocalFreeDeleter>;
