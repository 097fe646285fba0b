/*
 * Pins the payload table: its row count, and for each row the resource name, the resource type and
 * the file name it is staged under, in table order.
 */
#include "payload/payload_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(PayloadTable, HoldsTheSixteenRowsInWritingOrder) {
  const char* const stagedNames[] = {
      "Fennimor.ex_",      "Fennimor.ch_",      "Liesmich.txt",      "Vertrag.txt",
      "eztw32.DL_",        "openthesaurus.tx_", "KV-Standard.w_",    "Ubuntu2.vsf",
      "GainsboroSkyLight2.vsf", "WedgewoodLight2.vsf", "SlateClassico.vsf", "SapphireKamri.vsf",
      "AmethystKamri.vsf", "Beispiel.dbfnm",    "Setup.ex_",         "Setup.lst",
  };
  ASSERT_EQ(kPayloadRowCount, std::size(stagedNames));
  for (std::size_t i = 0; i < kPayloadRowCount; ++i) {
    // Row i must carry the resource name "Test" followed by i+1, so row 0 is "Test1" and row 15 is
    // "Test16"; all rows use the type "FILE".
    EXPECT_EQ(std::string(PayloadTable[i].resourceName), "Test" + std::to_string(i + 1));
    EXPECT_STREQ(PayloadTable[i].resourceType, "FILE");
    EXPECT_STREQ(PayloadTable[i].stagedFileName, stagedNames[i]);
  }
}

}  // namespace
