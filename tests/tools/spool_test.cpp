// hzl's spool as a unit: what stays in memory, what goes to the temporary
// file and back, and the refusal of an input that grows too large.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "tools/hzl/spool.h"
#include "support/synthetic_inputs.h"

namespace hzltest {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class Spool : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    oldTmp_ = old ? old : "";
    hadTmp_ = old != nullptr;
    tmp_ = dir_.File("tmp");
    fs::create_directory(tmp_);
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (hadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1);
    else unsetenv("TMPDIR");
  }

  // A handle reading `bytes` from a file.
  FileHandle Source(const Bytes& bytes) {
    WriteFileBytes(dir_.File("input"), bytes);
    return OpenForReading(dir_.File("input"));
  }
  bool TempFolderEmpty() const { return fs::is_empty(tmp_); }

 private:
  TempDir dir_;
  std::string tmp_, oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(Spool, KeepsEveryByteInMemoryOrThroughTheTemporaryFile) {
  const Bytes input = MakeExecutableLike(3u << 20, 5);
  struct Case {
    const char* what;
    size_t inMemory;
    bool usesTempFile;
  };
  const Case cases[] = {
      {"all in memory", size_t{8} << 20, false},
      {"exactly the bound", input.size(), false},
      {"one byte over the bound", input.size() - 1, true},
      {"nearly all in the file", 1000, true},
      {"nothing in memory", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FileHandle in = Source(input);
    ASSERT_GT(in, 0);
    Bytes data;
    const SpoolResult r = SpoolAll(in, {c.inMemory, 1u << 30, 0}, data);
    CurrentFileOps().Close(in);
    EXPECT_EQ(r.outcome, SpoolOutcome::Ok);
    EXPECT_EQ(r.usedTempFile, c.usesTempFile);
    EXPECT_TRUE(data == input);
    EXPECT_TRUE(TempFolderEmpty()) << "the temporary file has no name left behind";
  }
}

TEST_F(Spool, RefusesAnInputLargerThanTheLimitAsSoonAsItIs) {
  const Bytes input = MakeText(3u << 20, 6);
  struct Case {
    uint64_t maxSize;
    size_t inMemory;
    SpoolOutcome outcome;
  };
  const Case cases[] = {
      {input.size(), 1u << 30, SpoolOutcome::Ok},
      {input.size() - 1, 1u << 30, SpoolOutcome::TooLarge},
      {input.size() - 1, 1000, SpoolOutcome::TooLarge},
      {1, 1u << 30, SpoolOutcome::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxSize);
    const FileHandle in = Source(input);
    Bytes data;
    EXPECT_EQ(SpoolAll(in, {c.inMemory, c.maxSize, 0}, data).outcome, c.outcome);
    CurrentFileOps().Close(in);
    EXPECT_EQ(data.empty(), c.outcome != SpoolOutcome::Ok);
    EXPECT_TRUE(TempFolderEmpty());
  }
}

// An endless input is cut off at the limit, not read on until memory runs out.
TEST_F(Spool, StopsReadingAnEndlessInputAtTheLimit) {
  const FileHandle zero = OpenForReading("/dev/zero");
  ASSERT_GT(zero, 0);
  Bytes data;
  EXPECT_EQ(SpoolAll(zero, {1u << 20, 8u << 20, 0}, data).outcome, SpoolOutcome::TooLarge);
  CurrentFileOps().Close(zero);
  EXPECT_TRUE(TempFolderEmpty());
}

}  // namespace
}  // namespace hzltest
