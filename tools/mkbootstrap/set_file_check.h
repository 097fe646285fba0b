#pragma once
// The rows of a set checked from its file alone, for --verify without a
// product folder: each compressed ("!HZL") row must expand to exactly the
// size its head declares, as `hzl -t` tests a file; a row stored as is has
// nothing of its own to check beyond being present, which reading the set
// found already.

#include <string>
#include <vector>

#include "set_reader.h"
#include "set_verifier.h"

// One verdict per row of `set`, in its order. Bytes after a compressed
// row's stream, which the bootstrap ignores, are warnings.
std::vector<RowVerdict> CheckRowsAlone(const SetFile& set, std::vector<std::string>& warnings);
