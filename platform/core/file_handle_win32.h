#pragma once
// The file layer's handles as Win32 HANDLEs and back, for the two objects of
// its Win32 form (file_io_win32.cpp, file_tools_win32.cpp).

#include <windows.h>

#include <cstdint>

#include "file_io.h"

inline FileHandle FromHandle(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? kInvalidFileHandle : static_cast<FileHandle>(reinterpret_cast<intptr_t>(h));
}
inline HANDLE ToHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)); }

// The error of the last failed read or write of the file layer, for
// LastFileErrorText (set by file_io_win32.cpp).
extern DWORD g_lastFileError;
