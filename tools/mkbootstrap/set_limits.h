#pragma once
// How large a set can be. Found out from the files' sizes before anything
// is read or compressed, each refusal naming the limit.

#include <cstdint>
#include <string>

// A raw row is compressed into a "!HZL" file, whose head declares the
// expanded size as a signed 32-bit number: 2,147,483,647 bytes at most.
constexpr uint64_t kMaxRawRowBytes = 0x7FFFFFFF;

// The set is one 32-bit image, which the loader maps in one piece into an
// address space of 2 GB that it shares with the system's libraries, the
// heap and the stack of the bootstrap. Up to 1 GiB, the piece is found on
// every system the bootstrap runs on.
constexpr uint64_t kMaxImageBytes = uint64_t{1} << 30;

// "" when a row's file of `size` bytes fits, else why not (the limit in
// the message). `raw` for a file mkbootstrap compresses.
std::string RowSizeFault(const std::string& name, uint64_t size, bool raw);

// "" when an image of `size` bytes fits, else why not. `what` says which
// image: "the set's image", "the rows taken as is and the stub".
std::string ImageSizeFault(const std::string& what, uint64_t size);
