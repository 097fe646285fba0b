#pragma once
// The LZH stream decoder over a byte source and sink: pulls compressed bytes
// from the source one at a time and pushes expanded bytes to the sink one at
// a time, until the declared size is reached. It does not flush the sink;
// its caller does. The decoding is the core's (lzh_core.h); this is the
// fixed callback form of it.
//
// Source use: every request asks for one byte; the byte counts only when the
// source reports exactly 1 (anything else reads as 0). A complete stream makes
// exactly one request beyond its last byte. Sink use: one call per byte, count
// 1, its reported count ignored.
//
// Raises ElzhException when the working tables cannot be obtained or released,
// and "LZH : Unexpected end of compressed data" as soon as decoding would use a
// bit past the last byte the source delivered. The output never runs past the
// declared size; a size of 0 or less decodes nothing and touches neither side.
//
// Handed BufferedRead and BufferedWrite, the core reads and writes the file
// expander's two buffers in place (lzh_fast_decoder.h) and leaves exactly
// what these calls would have left.

#include <cstdint>

#include "byte_stream.h"
#include "expand_result.h"

void LzhUnpack(int32_t declaredSize, ByteSourceProc source, ByteSinkProc sink);

// The figures (expand_result.h) of the last LzhUnpack that returned
// normally; {0, 0} after one that raised, and before any. The core's callers
// get them with the result instead.
LzhStreamUse LzhLastStreamUse();
