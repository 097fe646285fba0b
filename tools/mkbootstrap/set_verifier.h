#pragma once
// Checking a built executable against the product folder it was made from:
// every row's resource is compared with the folder's file, a staged file
// byte for byte, a raw file with the resource expanded.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "product_folder.h"

struct RowVerdict {
  const SetRow* row;
  bool ok = false;
  std::string text;  // what matched, or where it parts
};

struct Verification {
  std::vector<RowVerdict> rows;       // in row order
  std::vector<std::string> warnings;  // no mismatch, but worth telling
  size_t Matched() const;
  bool AllMatch() const { return Matched() == rows.size(); }
};

// Throws std::runtime_error when `exe` is no readable PE image or the folder
// cannot be listed; every other fault is a row's mismatch. `label` names the
// executable in messages.
Verification VerifySet(const std::vector<uint8_t>& exe, const std::string& label, const Resolution& folder);

// "[ 4/16] TEST4   Vertrag.txt              ok: ..." for one row.
std::string VerdictLine(const RowVerdict& verdict);
