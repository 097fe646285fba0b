/*
 * Tests FillFormat, which replaces %-directives in order with entries from an argument list, and
 * HexDigits, which renders upper-case hex padded only up to a minimum width. The cases cover more
 * directives than arguments, the %% escape, unknown directives and a lone trailing %. They also
 * check how a number renders under %p, %X, %u and %s.
 */
#include "platform/runtime/message_format.h"

#include <gtest/gtest.h>

#include "support/text_cases.h"

namespace {

TEST(FillFormat, ReplacesEachDirectiveWithItsArgument) {
  ExpectEachText([](const std::string& format) { return FillFormat(format, {"Test7"}); }, {
      {"Ressource %s nicht gefunden", "Ressource Test7 nicht gefunden"},
      {"%s", "Test7"},
      {"vorne %s hinten %s", "vorne Test7 hinten "},  // no argument left: nothing
      {"100%% %s", "100% Test7"},
      {"%d bleibt %s", "%d bleibt Test7"},  // unknown directive copied as it is
      {"Ende %", "Ende %"},
      {"ohne Platzhalter", "ohne Platzhalter"},
  });
}

TEST(FillFormat, RendersNumbersByDirective) {
  struct Case {
    const char* format;
    std::uint64_t value;
    std::string expected;
  };
  // %p pads to eight hex digits but never truncates, so 0x1FFFFFFFF keeps all nine. %X has no
  // padding. %u and %s print the number in decimal across the full 64-bit range.
  const Case cases[] = {
      {"bei %p.", 0x42E44D, "bei 0042E44D."},
      {"bei %p.", 0, "bei 00000000."},
      {"bei %p.", 0xFFFFFFFF, "bei FFFFFFFF."},
      {"bei %p.", 0x1FFFFFFFFull, "bei 1FFFFFFFF."},
      {"Code %X", 0xC0000005, "Code C0000005"},
      {"Code %X", 0xA, "Code A"},
      {"%u Zeichen", 256, "256 Zeichen"},
      {"%u Zeichen", 0, "0 Zeichen"},
      {"%u Bytes", 4294967306ull, "4294967306 Bytes"},
      {"%u Bytes", 18446744073709551615ull, "18446744073709551615 Bytes"},
      {"%s Zeichen", 256, "256 Zeichen"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FillFormat(c.format, {FormatArg::Number(c.value)}), c.expected) << c.format;
  }
}

TEST(FillFormat, TextArgumentsStayVerbatimWhateverTheDirective) {
  // A text argument is inserted as it is, even under %p, and a % inside an argument is not read as
  // a directive.
  EXPECT_EQ(FillFormat("%s|%p|%s", {"C:\\Temp\\%s", "x", "%p"}), "C:\\Temp\\%s|x|%p");
}

TEST(HexDigits, PadsToTheMinimumOnly) {
  EXPECT_EQ(HexDigits(0xABC, 8), "00000ABC");
  // The minimum only pads; a wider value keeps every digit.
  EXPECT_EQ(HexDigits(0x123456789, 8), "123456789");
  EXPECT_EQ(HexDigits(0, 1), "0");
}

}  // namespace
