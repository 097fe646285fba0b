#pragma once
// Whether LzhUnpack, handed the file expander's own BufferedRead and
// BufferedWrite, lets the core work on ExpanderInputBuffer and
// ExpanderOutputBuffer directly instead of calling the two callbacks per
// byte. Either way it is the same in every respect that can be seen from
// outside: the bytes written, the file reads and writes and their order,
// where an exception is raised and with which message, and the buffer
// positions ReadCursor, ReadFill and WriteCursor afterwards.

#include "byte_stream.h"

// The expander's own callbacks, and the block loop not switched off.
bool UsesBufferedFastPath(ByteSourceProc source, ByteSinkProc sink);

// Switches the block loop off (false) so ExpandFile runs the byte-at-a-time
// loop through the callbacks on the same input; for tests and the
// benchmark. On by default.
void SetBufferedFastPathEnabled(bool enabled);
