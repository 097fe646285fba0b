/*
 * Checks the two path helpers against tables of input and expected output through ExpectEachText,
 * including empty, drive-only and forward-slash inputs.
 */
#include "bootstrap/path_rules.h"

#include <gtest/gtest.h>

#include "support/text_cases.h"

namespace {

// Only a backslash counts as already ending the path: "C:/A" still gains one, an empty string
// stays empty, and a doubled backslash is left as it is.
TEST(WithTrailingBackslash, AddsOneBackslashUnlessThereIsOne) {
  ExpectEachText(WithTrailingBackslash, {
      {"", ""},
      {"C:\\A\\", "C:\\A\\"},
      {"C:\\A", "C:\\A\\"},
      {"C:", "C:\\"},
      {"\\", "\\"},
      {"C:\\A\\\\", "C:\\A\\\\"},
      {"C:\\Temp\\Inst-Setup_Fennimor", "C:\\Temp\\Inst-Setup_Fennimor\\"},
      {"C:/A", "C:/A\\"},
  });
}

// Forward slashes are not separators here, so "C:/a/b" is cut back to the colon and gives "C:".
TEST(ParentFolderOf, KeepsUpToTheLastBackslashOrColon) {
  ExpectEachText(ParentFolderOf, {
      {"C:\\Temp\\Inst-Setup_Fennimor", "C:\\Temp\\"},
      {"C:\\Temp", "C:\\"},
      {"C:x", "C:"},
      {"C:", "C:"},
      {"C:\\", "C:\\"},
      {"name", ""},
      {"", ""},
      {"\\\\server\\share", "\\\\server\\"},
      {"C:\\a:b", "C:\\a:"},
      {"C:/a/b", "C:"},
  });
}

}  // namespace
