#pragma once
// The Win32 handles and allocations the platform opens on its own, each a
// type of its own over the one owner (unique_handle.h): released exactly
// once, on every way out, with the call that belongs to it.

#include <windows.h>

#include <memory>
#include <type_traits>

#include "unique_handle.h"

// How a kind of handle says "none": CreateFileA and FindFirstFileA answer
// INVALID_HANDLE_VALUE, most other calls a null handle.
enum class Win32NoHandle { kNull, kInvalidHandleValue };

template <typename Close, Win32NoHandle None>
struct Win32HandleTraits {
  using Value = HANDLE;
  static Value Invalid() { return None == Win32NoHandle::kNull ? nullptr : INVALID_HANDLE_VALUE; }
  using Closer = Close;
};

struct CloseKernelHandle {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
struct CloseFindHandle {
  void operator()(HANDLE find) const { FindClose(find); }
};

// A file or folder from CreateFileA.
using UniqueFileHandle = UniqueHandle<Win32HandleTraits<CloseKernelHandle, Win32NoHandle::kInvalidHandleValue>>;
// A kernel object such as a process token (OpenProcessToken).
using UniqueKernelHandle = UniqueHandle<Win32HandleTraits<CloseKernelHandle, Win32NoHandle::kNull>>;
// A folder search from FindFirstFileA, ended with FindClose, not CloseHandle.
using UniqueFindHandle = UniqueHandle<Win32HandleTraits<CloseFindHandle, Win32NoHandle::kInvalidHandleValue>>;

// Memory the system allocated for the caller with LocalAlloc (security
// descriptors from SDDL, SID texts).
struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
template <typename T>
using LocalMemory = std::unique_ptr<std::remove_pointer_t<T>, LocalFreeDeleter>;
