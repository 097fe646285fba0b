#pragma once
// What mkbootstrap tells while it works: one line per row, a summary, notes
// on standard output; warnings and errors on standard error, each line
// beginning "mkbootstrap: warning: " or "mkbootstrap: error: ".

#include <cstdint>
#include <string>

#include "set_rows.h"

// 12345678 -> "12,345,678".
std::string GroupedNumber(uint64_t n);
// The share saved by packing raw bytes into packed ones: " 45.2%".
std::string SavedPercent(uint64_t raw, uint64_t packed);
// "[ 4/16] TEST4   Vertrag.txt              ": how a row's line begins.
std::string RowPrefix(const SetRow& row);

// -q: from now on only errors are told (Say, Note and Warn print nothing).
void SetQuiet(bool quiet);
bool Quiet();

void Say(const std::string& text);
void Note(const std::string& text);
void Warn(const std::string& text);
void Error(const std::string& text);
