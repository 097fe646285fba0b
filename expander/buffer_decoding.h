#pragma once
// The decoding core over the file expander's own buffers: the bytes of
// ExpanderInputBuffer read and those of ExpanderOutputBuffer written in
// place, from and to the positions ReadCursor, ReadFill and WriteCursor
// say, each request that finds the input block used up going to
// BufferedRead and each byte that finds the output block full to
// BufferedWrite, so the file calls, the exceptions and the positions
// afterwards are those of the byte-at-a-time loop over the two callbacks.
// LzhUnpack runs it when it is handed them.
//
// An object of its own, so the build can compile the one loop that runs once
// per expanded byte for speed and the rest of the stub for size.

#include <cstdint>

#include "expand_result.h"

LzhResult DecodeExpanderBuffers(int32_t declaredSize);
