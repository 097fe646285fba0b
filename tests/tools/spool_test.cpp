// hzl's spool and spill buffer as units: what stays in memory, what goes to
// the temporary file and back (as often as the compressor reads it), the
// refusal of an input that grows too large, and the levels that try several
// parses keeping them in spill buffers.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "compressor/hzl_compressor.h"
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
    SpillBuffer spool(c.inMemory);
    const SpoolOutcome outcome = SpoolAll(in, 1u << 30, spool);
    CurrentFileOps().Close(in);
    EXPECT_EQ(outcome, SpoolOutcome::Ok);
    EXPECT_EQ(spool.UsesTempFile(), c.usesTempFile);
    EXPECT_EQ(spool.Size(), input.size());
    EXPECT_EQ(spool.Start().size(), std::min(c.inMemory, input.size()));
    // Read back twice, in pieces of odd sizes, as the parses of a level do.
    for (int pass = 0; pass < 2; ++pass) {
      spool.Rewind();
      Bytes back;
      uint8_t piece[70001];
      for (size_t n; (n = spool.Read(piece, sizeof piece - static_cast<size_t>(pass))) > 0;)
        back.insert(back.end(), piece, piece + n);
      EXPECT_TRUE(back == input) << "pass " << pass;
    }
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
    SpillBuffer spool(c.inMemory);
    EXPECT_EQ(SpoolAll(in, c.maxSize, spool), c.outcome);
    CurrentFileOps().Close(in);
    EXPECT_LE(spool.Size(), c.maxSize);
    EXPECT_TRUE(TempFolderEmpty());
  }
}

// An endless input is cut off at the limit, not read on until memory runs out.
TEST_F(Spool, StopsReadingAnEndlessInputAtTheLimit) {
  const FileHandle zero = OpenForReading("/dev/zero");
  ASSERT_GT(zero, 0);
  SpillBuffer spool(1u << 20);
  EXPECT_EQ(SpoolAll(zero, 8u << 20, spool), SpoolOutcome::TooLarge);
  CurrentFileOps().Close(zero);
  EXPECT_TRUE(TempFolderEmpty());
}

// The levels that try several parses keep each beyond the first in a spill
// buffer, here one that holds almost nothing in memory, and read the spooled
// input once per parse: the bytes are those of the whole-buffer call.
TEST_F(Spool, SeveralParsesThroughTemporaryFilesGiveTheSameBytes) {
  const Bytes input = MakeText(300000, 8);
  for (const int level : {8, 9}) {
    SCOPED_TRACE(level);
    SpillBuffer spool(1000);
    spool.Write(input.data(), input.size());
    int stores = 0;
    Bytes out;
    VectorSink sink(out);
    CompressStream(spool, spool.Size(), level, sink, [&stores] {
      ++stores;
      return std::make_unique<SpillBuffer>(100);
    });
    EXPECT_EQ(stores, ParseCount(level));
    EXPECT_TRUE(out == CompressToContainer(input.data(), input.size(), level));
    EXPECT_TRUE(TempFolderEmpty());
  }
}

}  // namespace
}  // namespace hzltest
