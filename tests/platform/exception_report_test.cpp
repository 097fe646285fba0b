/*
 * Tests the German exception report: cutting the module name from a path, choosing the closing
 * full stop, and filling the five-field text from the string-table format. It also tests how a
 * caught exception becomes a ReportSubject holding a class name, a message and an address.
 * DescribeException is checked for values thrown through Caught and for an exception caught
 * through a base class. Static asserts fix the class hierarchy that decides which handler catches
 * which error.
 */
#include "platform/runtime/exception_report.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <type_traits>

#include "platform/runtime/report_strings.h"
#include "platform/runtime/stream_errors.h"
#include "support/text_cases.h"

namespace {

// Only a backslash splits the path, so a forward-slash path comes back whole and a path ending in
// a backslash gives an empty name. The name is cut to 63 characters: 64 'z' yields 63, while
// exactly 63 'y' stays as it is.
TEST(ReportModuleName, TakesThePartAfterTheLastBackslashCutTo63) {
  const std::string long70(70, 'x');
  ExpectEachText(ReportModuleName, {
      {"C:\\Users\\u\\Downloads\\bootstrap.exe", "bootstrap.exe"},
      {"bootstrap.exe", "bootstrap.exe"},
      {"C:\\a\\b\\", ""},
      {"C:\\" + long70 + ".exe", std::string(63, 'x')},
      {"C:\\" + std::string(63, 'y'), std::string(63, 'y')},
      {"C:\\" + std::string(64, 'z'), std::string(63, 'z')},
      {"C:/forward/slashes.exe", "C:/forward/slashes.exe"},
  });
}

// The mark is "." for any non-empty message whose last character is not already a full stop. A
// trailing space still gets one, as "Stream-Write-Fehler " shows.
TEST(ReportEndMark, IsAFullStopUnlessEmptyOrAlreadyThere) {
  ExpectEachText(ReportEndMark, {
      {"Ressource Test7 nicht gefunden", "."},
      {"Stream-Write-Fehler ", "."},
      {"Das System kann die Datei nicht finden.", ""},
      {"", ""},
      {"Lzrw1 : x : NOT A COMPRESSED FILE !", "."},
      {".", ""},
  });
}

TEST(FormatExceptionReport, FillsTheFiveFieldsInOrder) {
  struct Case {
    ReportSubject subject;
    std::string modulePath;
    std::string expected;
  };
  // The address is printed as at least eight upper-case hex digits, so 0x12 becomes 00000012. An
  // empty message adds neither text nor mark, and an 80-character module name is cut to 63 'm'.
  const Case cases[] = {
      {{"EResNotFound", "Ressource Test7 nicht gefunden", 0x0040A1B2}, "C:\\Setup\\bootstrap.exe",
       "Exception EResNotFound im Modul bootstrap.exe bei 0040A1B2.\nRessource Test7 nicht gefunden."},
      {{"EWriteError", "Stream-Write-Fehler ", 0x401000}, "C:\\bootstrap.exe",
       "Exception EWriteError im Modul bootstrap.exe bei 00401000.\nStream-Write-Fehler ."},
      {{"ELaunchError", "Kann Datei X nicht starten: Zugriff verweigert.", 0x12}, "boot.exe",
       "Exception ELaunchError im Modul boot.exe bei 00000012.\nKann Datei X nicht starten: Zugriff verweigert."},
      {{"St13runtime_error", "", 0x401000}, "C:\\b.exe",
       "Exception St13runtime_error im Modul b.exe bei 00401000.\n"},
      {{"EOutOfMemory", "Speicher reicht nicht aus", 0xFFFFFFF0}, "C:\\" + std::string(80, 'm'),
       "Exception EOutOfMemory im Modul " + std::string(63, 'm') +
           " bei FFFFFFF0.\nSpeicher reicht nicht aus."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatExceptionReport(HZL_REPORT_FORMAT_TEXT, c.modulePath, c.subject), c.expected);
  }
}

TEST(ReportStrings, AreTheIdsAndTextsTheStringTableCarries) {
  EXPECT_EQ(HZL_REPORT_FORMAT_ID, 65438);
  EXPECT_EQ(HZL_REPORT_TITLE_ID, 65439);
  // The five directives take, in order, the class name, module name, address, message and end
  // mark.
  EXPECT_STREQ(HZL_REPORT_FORMAT_TEXT, "Exception %s im Modul %s bei %p.\n%s%s");
  EXPECT_STREQ(HZL_REPORT_TITLE_TEXT, "Anwendungsfehler");
}

// Throws the value and returns it as an exception_ptr, so DescribeException sees the same dynamic
// type a real catch would.
template <typename E>
std::exception_ptr Caught(E e) {
  try {
    throw e;
  } catch (...) {
    return std::current_exception();
  }
}

TEST(DescribeException, NamesTheClassAndTakesTheMessage) {
  struct Case {
    std::exception_ptr caught;
    const char* className;
    const char* message;
  };
  // This code's error types report their own class names and German messages, and std::bad_alloc
  // reports as EOutOfMemory. Any other type keeps its typeid name with an empty message, so 42
  // reports as "i".
  const Case cases[] = {
      {Caught(ResourceNotFoundError("Test7")), "EResNotFound", "Ressource Test7 nicht gefunden"},
      {Caught(FileCreateError("C:\\T\\a.txt")), "EFCreateError", "Kann Datei C:\\T\\a.txt nicht erstellen"},
      {Caught(StreamWriteError()), "EWriteError", "Stream-Write-Fehler "},
      {Caught(std::bad_alloc()), "EOutOfMemory", "Speicher reicht nicht aus"},
      // Foreign types by their stored (mangled) name: no demangler in the bootstrap.
      {Caught(std::runtime_error("not ours")), "St13runtime_error", ""},
      {Caught(42), "i", ""},
  };
  for (const Case& c : cases) {
    const ReportSubject subject = DescribeException(c.caught, 0x401234);
    EXPECT_EQ(subject.className, c.className);
    EXPECT_EQ(subject.message, c.message) << c.className;
    // The address passed in comes back unchanged; it is not read from the exception.
    EXPECT_EQ(subject.address, 0x401234u);
  }
}

TEST(DescribeException, ACaughtExceptionIsSeenThroughItsBaseClasses) {
  // The report is reached through a catch of the root class; the class name
  // must still be the most derived one.
  try {
    throw StreamWriteError();
  } catch (const EStreamError&) {
    EXPECT_EQ(DescribeException(std::current_exception(), 0).className, "EWriteError");
  }
}

// The report names the most derived class; the bases decide what a handler
// for a wider class catches.
static_assert(std::is_base_of_v<EFilerError, EWriteError> && std::is_base_of_v<EStreamError, EFilerError> &&
              std::is_base_of_v<Exception, EStreamError>);
// EFCreateError derives from EStreamError directly, so a handler for EFilerError does not catch
// it.
static_assert(std::is_base_of_v<EStreamError, EFCreateError> && !std::is_base_of_v<EFilerError, EFCreateError>);
// EResNotFound is an Exception outside the stream branch, so stream handlers miss it.
static_assert(std::is_base_of_v<Exception, EResNotFound> && !std::is_base_of_v<EStreamError, EResNotFound>);

}  // namespace
