/*
 * Turns a row's or an image's size into a refusal message naming the limit, or "" when the size
 * fits.
 */
#include "set_limits.h"

#include "progress.h"

// A raw file meets the "!HZL" limit first, then every file meets the image limit. A 1.5 GiB raw
// file passes the first and fails the second; a 3 GiB one fails the first.
std::string RowSizeFault(const std::string& name, uint64_t size, bool raw) {
  if (raw && size > kMaxRawRowBytes)
    return name + " has " + GroupedNumber(size) + " bytes, more than the " + GroupedNumber(kMaxRawRowBytes) +
           " a \"!HZL\" file can declare as its expanded size";
  if (size > kMaxImageBytes)
    return name + " has " + GroupedNumber(size) + " bytes, more than the " + GroupedNumber(kMaxImageBytes) +
           " (1 GiB) a set's 32-bit image may hold";
  return "";
}

std::string ImageSizeFault(const std::string& what, uint64_t size) {
  if (size <= kMaxImageBytes) return "";
  return what + " would take " + GroupedNumber(size) + " bytes, more than the " + GroupedNumber(kMaxImageBytes) +
         " (1 GiB) a set's 32-bit image may hold";
}
