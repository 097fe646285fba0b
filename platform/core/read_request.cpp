#include "read_request.h"

int32_t ReadRequest(const RawReader& reader, void* buffer, int32_t count) {
  int32_t total = 0;
  while (total < count) {
    const RawRead r = reader.read(reader.context, static_cast<char*>(buffer) + total, count - total);
    if (!r.succeeded) {
      if (r.writerGone) break;
      return -1;
    }
    if (r.bytes == 0) {
      if (!reader.isPipe(reader.context) || reader.writerGone(reader.context)) break;
      continue;  // an empty write, not the end: the next read waits for data
    }
    total += static_cast<int32_t>(r.bytes);
  }
  return total;
}
