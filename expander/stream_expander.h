#pragma once
// Expansion between handles the caller has opened: a file, a pipe, a device
// or a standard stream on either side. The decoding core over two blocks of
// IoBlockSize bytes of its own, as ExpandFile's, so memory stays bounded
// whatever the stream's size and a pipe expands as fast as a file; none of
// the file expander's process-wide state is touched. The caller keeps its
// handles: nothing is closed, flushed to disk or deleted here.
//
// Its own object, apart from ExpandCompressedFile's: the bootstrap expands
// files only, and the PE linker keeps every function of an object it links.

#include <cstdint>
#include <string>

#include "expand_result.h"
#include "format/container_head.h"
#include "platform/core/file_io.h"

// What the first ContainerHeadSize bytes of an input turned out to be.
enum class HeadRead {
  Ok,             // a head; the stream follows
  NotCompressed,  // no signature (fewer than four bytes included)
  CutShort,       // the signature, then the data ends inside the head
  ReadFailed,     // the handle could not be read
};

// Reads a head from `in` (one read of ContainerHeadSize bytes, which the file
// layer gathers from a pipe's pieces) and parses it into `head`.
HeadRead ReadContainerHeadFrom(FileHandle in, ContainerHead& head);

// An output handle that takes every byte and keeps none: for checking a
// stream without writing it anywhere.
constexpr FileHandle kDiscardOutput = 0;

// Called after each block written, with the expanded bytes so far.
using ExpandProgress = void (*)(uint64_t expandedSoFar, void* context);

struct StreamExpansion {
  ExpandError error = ExpandError::kNone;  // what ended the expansion; kNone: it went through
  std::string message;        // the expander's message for `error`, for a caller that shows it
  uint64_t expanded = 0;      // bytes written: the head's ExpandedSize()
  uint64_t streamUsed = 0;    // stream bytes (after the head) that held bits the decoding used
  bool trailingData = false;  // at least one byte follows the last used one
};

// Expands the stream that follows `head` on `in` into `out` (kDiscardOutput:
// nowhere). Reads at most one block past what the decoding fetched to tell
// whether data follows the stream. A failure of the expansion (read, write,
// a stream cut short, the tables) comes back in `error` with its message,
// which quotes `inputName` and `outputName` as ExpandFile's quote
// ExpanderInputName and ExpanderOutputName; the other figures are then 0.
// Only a failure to obtain the two blocks is thrown (std::bad_alloc).
StreamExpansion ExpandStream(const ContainerHead& head, FileHandle in, FileHandle out, const std::string& inputName,
                             const std::string& outputName, ExpandProgress progress = nullptr,
                             void* progressContext = nullptr);
