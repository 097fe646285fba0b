#pragma once
// What --list tells of a set: its rows in the set's order with their sizes
// and digests, then what the file says of itself: whether its code and data
// are our stub's, the version it carries, its checksum and its signature.
// Rendered as a table for people, as tab-separated records or as JSON for
// scripts; the field names of both are part of the tool's interface
// (docs/release-engineering.md, "Looking into a set").

#include <cstdint>
#include <string>
#include <vector>

#include "set_builder.h"
#include "set_reader.h"

struct ListedRow {
  int number = 0;
  std::string resource;  // "Test1", as the bootstrap looks it up
  std::string staged;    // the staged file name
  uint64_t storedSize = 0;
  bool compressed = false;
  uint64_t expandedSize = 0;  // a compressed row's declared size
  std::string sha256;         // of the stored bytes
};

struct SetListing {
  std::string file;
  uint64_t size = 0;
  std::string sha256;
  std::vector<ListedRow> rows;
  // The stub: "ours" (the file is our stub with these rows, byte for byte),
  // "not-ours", or "unchecked" when no stub was at hand; stubText says more.
  std::string stubState;
  std::string stubText;
  // From the version resource, "" without one.
  std::string fileVersion, productVersion;
  // The compression level the set records (set_level.h): 0 for none (built
  // at the best level), -1 for a record that cannot be read.
  int recordedLevel = 0;
  uint32_t checksumStored = 0, checksumComputed = 0;
  bool isSigned = false;
  std::string signer;              // the signer's certificate's subject
  std::string timeStampTime;       // "2026-12-13T13:00:00Z", "" without a time stamp
  std::string timeStampAuthority;  // its certificate's subject
  bool digestOk = false;
  std::string digestText;  // "" when it matches, else why not
};

// Lists `set`, read from the file `label`. `stub` may be null (stubWhy says
// why there is none). The signature's digest is proved as --verify proves
// it, which reads `label` again.
SetListing ListSet(const SetFile& set, const std::string& label, const Stub* stub, const std::string& stubWhy);

std::string RenderListingText(const SetListing& listing);
std::string RenderListingTsv(const SetListing& listing);
std::string RenderListingJson(const SetListing& listing);
