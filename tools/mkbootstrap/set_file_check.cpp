/*
 * Judges each row of a set from its bytes alone, one RowVerdict per row in set order. A row stored
 * as is passes with its size. A compressed row is test-expanded in memory and passes when it
 * reaches its declared size; any runtime_error makes it fail with the message and the declared
 * size. Bytes after a stream add warnings but not failures.
 */
#include "set_file_check.h"

#include <stdexcept>

#include "memory_expansion.h"
#include "progress.h"

std::vector<RowVerdict> CheckRowsAlone(const SetFile& set, std::vector<std::string>& warnings) {
  std::vector<RowVerdict> verdicts;
  for (const SetRowResource& r : set.rows) {
    RowVerdict v{r.row, false, ""};
    const std::vector<uint8_t>& data = r.entry->data;
    if (!r.row->Compressed()) {
      v.ok = true;
      v.text = GroupedNumber(data.size()) + " bytes, stored as is";
      verdicts.push_back(v);
      continue;
    }
    try {
      const ExpansionCheck check = TestInMemory(data, "resource " + r.row->StoredName());
      if (check.trailing)
        warnings.push_back(r.row->Label() + ": " + TrailingText("resource " + r.row->StoredName(), check.trailing) +
                           ", which the bootstrap ignores");
      v.ok = true;
      v.text = GroupedNumber(data.size()) + " bytes expand to their declared " + GroupedNumber(check.expanded) +
               " bytes";
    } catch (const std::runtime_error& e) {
      // v.ok keeps the false it was given at the start.
      v.text = std::string(e.what()) + " (declared " + GroupedNumber(r.declaredSize) + " bytes)";
    }
    verdicts.push_back(v);
  }
  return verdicts;
}
