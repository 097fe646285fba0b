/*
 * Tests TResourceStream and TFileStream against FakeSystemServices, checking both what they raise
 * and the exact order of system calls the fake records. The resource stream finds, loads, locks
 * and sizes a resource, then exposes the bytes in place. The file stream creates its file on
 * construction and closes it on destruction. Its WriteBuffer raises EWriteError on any short or
 * failed write.
 */
#include <gtest/gtest.h>

#include "support/fake_system_services.h"
#include "platform/runtime/file_stream.h"
#include "platform/runtime/resource_stream.h"
#include "platform/runtime/stream_errors.h"

namespace {

TEST(TResourceStream, CoversTheLoadedBytesWithoutACopy) {
  FakeSystemServices system;
  system.resources["TEST3"] = "read me";
  TResourceStream stream(system, "Test3", "FILE");
  // The pointer equals the fake's stored bytes, so the stream wraps the locked memory instead of
  // copying it.
  EXPECT_EQ(stream.Memory(), system.ResourceMemory("TEST3"));
  EXPECT_EQ(stream.Size(), 7u);
  EXPECT_EQ(system.CallNames(),
            (std::vector<std::string>{"FindResourceA", "LoadResource", "LockResource", "SizeofResource"}));
  // The name reaches FindResourceA in the caller's case; the fake upper-cases it only for its
  // lookup.
  EXPECT_EQ(system.calls.front(), (FakeCall{"FindResourceA", {"Test3", "FILE"}}));
}

TEST(TResourceStream, RaisesResNotFoundNamingTheNameAsPassed) {
  struct Case {
    const char* name;
    bool stored;
    bool loadable;
    std::vector<std::string> calls;
  };
  // A resource that is not found stops after one call. One that cannot be loaded stops after two.
  // Either way the message quotes the name with its original case.
  const Case cases[] = {
      {"Test7", false, true, {"FindResourceA"}},
      {"tEsT7", true, false, {"FindResourceA", "LoadResource"}},
  };
  for (const Case& c : cases) {
    FakeSystemServices system;
    if (c.stored) system.resources["TEST7"] = "x";
    if (!c.loadable) system.unloadableResources.insert("TEST7");
    try {
      TResourceStream stream(system, c.name, "FILE");
      ADD_FAILURE() << "no exception for " << c.name;
    } catch (const EResNotFound& e) {
      EXPECT_EQ(e.Message(), std::string("Ressource ") + c.name + " nicht gefunden");
    }
    EXPECT_EQ(system.CallNames(), c.calls);
  }
}

TEST(TFileStream, ClosesItsFileWhenItGoes) {
  FakeSystemServices system;
  {
    TFileStream file(system, "C:\\Temp\\a.txt");
    EXPECT_EQ(system.openFiles, 1);
  }
  EXPECT_EQ(system.openFiles, 0);
  // Exactly one create and one close, matched by openFiles returning to zero.
  EXPECT_EQ(system.CallNames(), (std::vector<std::string>{"CreateFileA", "CloseHandle"}));
}

TEST(TFileStream, RaisesFCreateErrorNamingThePathAndClosesNothing) {
  FakeSystemServices system;
  try {
    TFileStream file(system, "C:\\Missing\\a.txt");
    ADD_FAILURE() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Kann Datei C:\\Missing\\a.txt nicht erstellen");
  }
  // A failed create is followed by no CloseHandle.
  EXPECT_EQ(system.CallNames(), (std::vector<std::string>{"CreateFileA"}));
}

TEST(TFileStream, WriteBufferRaisesUnlessEveryByteIsWritten) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> limit;
    bool failing;
    bool raises;
  };
  // A limit of 9 or 0 bytes for a 10-byte buffer, or a failing call, all raise. Each case makes
  // exactly one WriteFile, and the file is closed while the exception unwinds.
  const Case cases[] = {
      {"all written", std::nullopt, false, false},
      {"one byte short", 9u, false, true},
      {"nothing written", 0u, false, true},
      {"call fails", std::nullopt, true, true},
  };
  const std::string data = "0123456789";
  for (const Case& c : cases) {
    FakeSystemServices system;
    const std::string path = "C:\\Temp\\w.bin";
    if (c.limit) system.writeLimits[path] = *c.limit;
    if (c.failing) system.failingWrites.insert(path);
    bool raised = false;
    try {
      TFileStream file(system, path);
      file.WriteBuffer(data.data(), 10);
    } catch (const EWriteError& e) {
      raised = true;
      EXPECT_EQ(e.Message(), "Stream-Write-Fehler ") << c.name;
    }
    EXPECT_EQ(raised, c.raises) << c.name;
    EXPECT_EQ(system.openFiles, 0) << c.name;
    EXPECT_EQ(system.writes.size(), 1u) << c.name;
  }
}

TEST(TFileStream, WriteBufferOfNothingMakesNoCall) {
  FakeSystemServices system;
  TFileStream file(system, "C:\\Temp\\empty.bin");
  // A zero-length buffer is skipped before any system call.
  file.WriteBuffer("", 0);
  EXPECT_TRUE(system.writes.empty());
}

}  // namespace
