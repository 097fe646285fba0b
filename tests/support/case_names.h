#pragma once
// Lets GoogleTest print a row of a case table by its name, so test listings
// stay short and the same from build to build (it would dump the raw bytes).

#include <ostream>

#define HZL_PRINT_CASE_AS(Case, field) \
  [[maybe_unused]] void PrintTo(const Case& c, std::ostream* os) { *os << c.field; }
