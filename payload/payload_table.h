#pragma once
// The sixteen payload rows: which resource of the executable becomes which
// file in the staging folder, in the order they are written. Plain constant
// data (see payload_rows.def), so tools can include and print it. It lies
// apart from the bootstrap and mkbootstrap, which both read it.

#include <cstddef>
#include <iterator>

struct PayloadRow {
  const char* resourceName;    // "Test1".."Test16"; the lookup ignores case
  const char* resourceType;    // "FILE" for every row
  const char* stagedFileName;  // joined to the staging folder
};

inline constexpr PayloadRow PayloadTable[] = {
#define PAYLOAD_ROW(name, type, file) {name, type, file},
#include "payload_rows.def"
#undef PAYLOAD_ROW
};

inline constexpr std::size_t kPayloadRowCount = std::size(PayloadTable);

// The row the bootstrap expands into its second stage and starts once every
// row is written. Its staged name is taken from the table, so the bootstrap
// and mkbootstrap name the compressed second stage as the rows do.
inline constexpr std::size_t kSecondStageRow = 15;
inline constexpr const char* kCompressedSecondStage = PayloadTable[kSecondStageRow - 1].stagedFileName;

// A staged name ending in "_" marks a compressed row; the second stage's must.
constexpr bool EndsWithUnderscore(const char* name) {
  const char* last = name;
  while (*name != '\0') last = name++;
  return *last == '_';
}
static_assert(EndsWithUnderscore(kCompressedSecondStage), "the second stage's row must hold a compressed file");
