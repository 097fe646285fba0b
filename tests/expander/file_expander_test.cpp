// The file expander end to end: every failure with its message and what it
// leaves at the output path, the head rules, block-wise file access, and
// independence of successive calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "expander/buffered_io.h"
#include "expander/file_expander.h"
#include "expander/lzh_exceptions.h"
#include "format/lzh_format.h"
#include "support/allocator_recorder.h"
#include "support/case_names.h"
#include "support/file_bytes.h"
#include "support/file_ops_recorder.h"
#include "support/golden.h"
#include "support/stream_writer.h"
#include "support/temp_dir.h"

namespace {

using hzltest::AllocatorFaults;
using hzltest::AllocatorRecorder;
using hzltest::Bytes;
using hzltest::Container;
using hzltest::FileCall;
using hzltest::FileExists;
using hzltest::FileFaults;
using hzltest::FileOpsRecorder;
using hzltest::FromHex;
using hzltest::GoldenBytes;
using hzltest::ReadFileBytes;
using hzltest::TempDir;
using hzltest::WriteFileBytes;

// Contents placed at the output path before a case runs, so that a later read can tell whether the
// expander left an existing output alone or replaced it.
const Bytes kPriorOutput = {'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't'};

// What one case puts on disk and which faults it injects.
struct Scenario {
  // Owns the temporary folder that both paths live in, so it must be built before input and
  // output, which the constructor takes from it.
  TempDir dir;
  std::string input;
  std::string output;
  bool writeInput = true;
  Bytes inputBytes;
  bool priorOutput = true;  // put kPriorOutput at the output path first
  bool lockInput = false;   // hold an unshared handle on the input meanwhile
  bool lockOutput = false;  // likewise on the output
  FileFaults files;
  AllocatorFaults heap;

  // Each case starts from a compressed input and an output in the same fresh folder; setup
  // functions may then point output elsewhere, or at the input itself.
  Scenario() : input(dir.File("setup.ex_")), output(dir.File("setup.exe")) {}
};

// Chooses which of the two exception classes the throwing entry point must raise for a case.
enum class Raised { kLzrw1, kLzh };
// kNotChecked is for outputs whose state after the call cannot be compared with kPriorOutput, such
// as the input path or a device.
enum class OutputAfter { kUntouched, kAbsent, kNotChecked };

// One row of the failure table: the setup, then what the call must report and what it must leave
// on disk.
struct FailureCase {
  const char* name;
  std::function<void(Scenario&)> setup;
  Raised raised;
  const char* message;  // "{in}" and "{out}" stand for the two paths
  OutputAfter output;
  bool opensFiles;  // false when the failure comes before any file is opened
};

// Lets gtest print a failing parameter by its short name instead of dumping the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

Bytes TinyFile() { return GoldenBytes("tiny.bin.hzl"); }
// The golden tiny file with its four signature bytes removed, keeping the size field and the
// stream, so that another head can be put in front.
Bytes TinyAfterSignature() {
  const Bytes tiny = TinyFile();
  return Bytes(tiny.begin() + 4, tiny.end());
}
// The first n bytes of b; n must not exceed b.size().
Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }
// Copies exactly four characters from head and ignores anything after them.
Bytes WithHead(const char* head, const Bytes& rest) {
  Bytes out(head, head + 4);
  return hzltest::Concat(out, rest);
}

// The expected messages; FailsBeforeOutputExists compares these pointers, so table rows must use
// the constants themselves, not copies of the text.
const char* const kNoBuffers = "Lzrw1 : no memory for I/O Buffers !!";
const char* const kNotFound = "Lzrw1 : Inputfile {in} not found !";
const char* const kCannotCreate = "Lzrw1 : Outputfile {out} can not be opened !";
const char* const kHeadRead = "Lzrw1 : ERROR READING FROM {in} !";
const char* const kNotCompressed = "Lzrw1 : {in} : NOT A COMPRESSED FILE !";
const char* const kReadError = "Lzrw1/LZH : READ ERROR ON {in} !";
const char* const kWriteError = "Lzrw1 : ERROR WRITING TO {out} !";
const char* const kNoTables = "LZH : Cannot get memory for dictionary tables";
const char* const kFreeTables = "LZH : Error freeing memory for dictionary tables";
const char* const kTruncated = "LZH : Unexpected end of compressed data";

// Allocation faults count from 1: the first two allocations are the I/O buffers and the third is
// the dictionary tables. Read faults count file reads: 1 is the signature, 2 is the size field, 3
// is the first block, and 5 is the third block of a multi-block file. tiny.bin has one write, the
// final flush, so write fault 1 there hits the flush, while on random.bin it hits a full block. 8
// + 40000 keeps the head and cuts the stream partway through its second 32768-byte block.
const FailureCase kFailures[] = {
    {"first_buffer_not_allocated", [](Scenario& s) { s.inputBytes = TinyFile(); s.heap.failAllocateAt = 1; },
     Raised::kLzrw1, kNoBuffers, OutputAfter::kUntouched, false},
    {"second_buffer_not_allocated", [](Scenario& s) { s.inputBytes = TinyFile(); s.heap.failAllocateAt = 2; },
     Raised::kLzrw1, kNoBuffers, OutputAfter::kUntouched, false},
    {"input_missing_output_kept", [](Scenario& s) { s.writeInput = false; },
     Raised::kLzrw1, kNotFound, OutputAfter::kUntouched, true},
    {"input_missing_no_output_made", [](Scenario& s) { s.writeInput = false; s.priorOutput = false; },
     Raised::kLzrw1, kNotFound, OutputAfter::kAbsent, true},
    {"input_in_use", [](Scenario& s) { s.inputBytes = TinyFile(); s.lockInput = true; },
     Raised::kLzrw1, kNotFound, OutputAfter::kUntouched, true},
    {"output_folder_missing",
     [](Scenario& s) { s.inputBytes = TinyFile(); s.priorOutput = false; s.output = s.dir.File("no-such/setup.exe"); },
     Raised::kLzrw1, kCannotCreate, OutputAfter::kAbsent, true},
    {"output_in_use", [](Scenario& s) { s.inputBytes = TinyFile(); s.lockOutput = true; },
     Raised::kLzrw1, kCannotCreate, OutputAfter::kUntouched, true},
    {"output_names_the_input", [](Scenario& s) { s.inputBytes = TinyFile(); s.priorOutput = false; s.output = s.input; },
     Raised::kLzrw1, kCannotCreate, OutputAfter::kNotChecked, true},
    {"input_0_bytes", [](Scenario& s) { s.inputBytes = {}; }, Raised::kLzrw1, kHeadRead, OutputAfter::kAbsent, true},
    {"input_1_byte", [](Scenario& s) { s.inputBytes = Prefix(TinyFile(), 1); }, Raised::kLzrw1, kHeadRead,
     OutputAfter::kAbsent, true},
    {"input_3_bytes", [](Scenario& s) { s.inputBytes = Prefix(TinyFile(), 3); }, Raised::kLzrw1, kHeadRead,
     OutputAfter::kAbsent, true},
    {"input_3_bytes_not_signature", [](Scenario& s) { s.inputBytes = {'M', 'Z', 0}; }, Raised::kLzrw1, kHeadRead,
     OutputAfter::kAbsent, true},
    {"input_4_bytes", [](Scenario& s) { s.inputBytes = Prefix(TinyFile(), 4); }, Raised::kLzrw1, kHeadRead,
     OutputAfter::kAbsent, true},
    {"input_5_bytes", [](Scenario& s) { s.inputBytes = Prefix(TinyFile(), 5); }, Raised::kLzrw1, kHeadRead,
     OutputAfter::kAbsent, true},
    {"input_7_bytes", [](Scenario& s) { s.inputBytes = Prefix(TinyFile(), 7); }, Raised::kLzrw1, kHeadRead,
     OutputAfter::kAbsent, true},
    {"signature_last_byte_wrong", [](Scenario& s) { s.inputBytes = WithHead("!HZM", TinyAfterSignature()); },
     Raised::kLzrw1, kNotCompressed, OutputAfter::kAbsent, true},
    {"signature_big_endian", [](Scenario& s) { s.inputBytes = WithHead("LZH!", TinyAfterSignature()); },
     Raised::kLzrw1, kNotCompressed, OutputAfter::kAbsent, true},
    {"signature_lower_case", [](Scenario& s) { s.inputBytes = WithHead("!hzl", TinyAfterSignature()); },
     Raised::kLzrw1, kNotCompressed, OutputAfter::kAbsent, true},
    {"signature_only_4_bytes_wrong", [](Scenario& s) { s.inputBytes = {'M', 'Z', 0x90, 0}; }, Raised::kLzrw1,
     kNotCompressed, OutputAfter::kAbsent, true},
    {"signature_read_fails", [](Scenario& s) { s.inputBytes = TinyFile(); s.files.failReadAt = 1; },
     Raised::kLzrw1, kHeadRead, OutputAfter::kAbsent, true},
    {"size_read_fails", [](Scenario& s) { s.inputBytes = TinyFile(); s.files.failReadAt = 2; },
     Raised::kLzrw1, kHeadRead, OutputAfter::kAbsent, true},
    {"size_read_short", [](Scenario& s) { s.inputBytes = TinyFile(); s.files.failReadAt = 2; s.files.failedRead = 3; },
     Raised::kLzrw1, kHeadRead, OutputAfter::kAbsent, true},
    {"first_block_read_fails", [](Scenario& s) { s.inputBytes = TinyFile(); s.files.failReadAt = 3; },
     Raised::kLzrw1, kReadError, OutputAfter::kAbsent, true},
    {"later_block_read_fails",
     [](Scenario& s) { s.inputBytes = GoldenBytes("binary.bin.hzl"); s.files.failReadAt = 5; },
     Raised::kLzrw1, kReadError, OutputAfter::kAbsent, true},
    {"block_write_short",
     [](Scenario& s) { s.inputBytes = GoldenBytes("random.bin.hzl"); s.files.failWriteAt = 1; s.files.writeShortBy = 1; },
     Raised::kLzrw1, kWriteError, OutputAfter::kAbsent, true},
    {"second_block_write_fails",
     [](Scenario& s) { s.inputBytes = GoldenBytes("random.bin.hzl"); s.files.failWriteAt = 2; },
     Raised::kLzrw1, kWriteError, OutputAfter::kAbsent, true},
    {"final_flush_fails", [](Scenario& s) { s.inputBytes = TinyFile(); s.files.failWriteAt = 1; },
     Raised::kLzrw1, kWriteError, OutputAfter::kAbsent, true},
    {"tables_not_allocated", [](Scenario& s) { s.inputBytes = TinyFile(); s.heap.failAllocateAt = 3; },
     Raised::kLzh, kNoTables, OutputAfter::kAbsent, true},
    {"tables_not_released", [](Scenario& s) { s.inputBytes = TinyFile(); s.heap.failReleaseAt = 1; },
     Raised::kLzh, kFreeTables, OutputAfter::kAbsent, true},
    {"stream_missing_last_byte",
     [](Scenario& s) { Bytes b = GoldenBytes("leading-spaces.txt.hzl"); b.pop_back(); s.inputBytes = b; },
     Raised::kLzh, kTruncated, OutputAfter::kAbsent, true},
    {"stream_cut_after_a_block",
     [](Scenario& s) { s.inputBytes = Prefix(GoldenBytes("words.txt.hzl"), 8 + 40000); },
     Raised::kLzh, kTruncated, OutputAfter::kAbsent, true},
    {"stream_empty_size_declared", [](Scenario& s) { s.inputBytes = Container(16, {}); },
     Raised::kLzh, kTruncated, OutputAfter::kAbsent, true},
};

// Replaces every "{in}" and "{out}" with the case's paths. The search resumes after the inserted
// value, so a path that itself contains a key is not expanded again.
std::string Expand(std::string text, const Scenario& s) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{in}", s.input}, {"{out}", s.output}}) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

// Failures up to the creation of the output delete nothing.
bool FailsBeforeOutputExists(const FailureCase& c) {
  // Allocating the buffers, opening the input and creating the output come before anything is
  // written, so a failure at these steps must not delete any file. The test compares pointer
  // identity, not text.
  return c.message == kNoBuffers || c.message == kNotFound || c.message == kCannotCreate;
}

// The two public ways in: ExpandCompressedFile reports failure by throwing, ExpandFile by
// returning -1, and 1 on success.
enum class Entry { kExpandCompressedFile, kExpandFile };

// Builds the scenario on disk, runs one entry point with the recorders' faults active, and then
// checks the report, the release of heap and handles, the deletes, and the files left behind.
void RunFailure(const FailureCase& c, Entry entry) {
  Scenario s;
  c.setup(s);
  if (s.writeInput) WriteFileBytes(s.input, s.inputBytes);
  if (s.priorOutput) WriteFileBytes(s.output, kPriorOutput);
  ExpanderInputName = s.input;
  ExpanderOutputName = s.output;

  // Another handle on a file keeps the expander from opening it.
  FileHandle holder = 0;
  // Only one handle is kept; each failure case sets at most one of the two lock flags.
  if (s.lockInput) holder = NativeFileOps().OpenExisting(s.input);
  if (s.lockOutput) holder = NativeFileOps().OpenExisting(s.output);
  if (s.lockInput || s.lockOutput) {
    ASSERT_GT(holder, 0);
  }

  {
    // The recorders live only inside this block, so the lock holder's close and the content checks
    // below happen after recording ends.
    AllocatorRecorder heap(s.heap);
    FileOpsRecorder files(s.files);
    if (entry == Entry::kExpandFile) {
      EXPECT_EQ(ExpandFile(), -1);
    } else {
      std::string message;
      bool rightClass = false;
      try {
        ExpandCompressedFile();
      } catch (const ELzrw1Exception& e) {
        // A catch only counts as right if its class matches the case; the message is still
        // captured, so a wrong class shows the text it carried.
        rightClass = c.raised == Raised::kLzrw1;
        message = e.Message();
      } catch (const ElzhException& e) {
        rightClass = c.raised == Raised::kLzh;
        message = e.Message();
      } catch (...) {
        message = "<other exception>";
      }
      EXPECT_TRUE(rightClass) << message;
      // Expand turns the placeholder template into the exact text the expander must build from the
      // current names.
      EXPECT_EQ(message, Expand(c.message, s));
    }

    // Clean-up on every way out: buffers and tables back, every file closed.
    EXPECT_EQ(heap.Live(), 0);
    std::string why;
    EXPECT_TRUE(files.EveryHandleClosedOnce(why)) << why;
    // Buffers are allocated before any file is touched, so a buffer failure must leave no recorded
    // file call at all.
    if (!c.opensFiles) {
      EXPECT_TRUE(files.Calls().empty());
    }
    const auto deletes = files.CallsOf(FileCall::kDelete);
    if (FailsBeforeOutputExists(c)) {
      // The streamed text is evaluated only when the expectation fails, which means deletes is not
      // empty at that point.
      EXPECT_TRUE(deletes.empty()) << "deleted " << deletes.front().path;
    } else {
      // The output, and only the output, is closed unflushed and deleted.
      ASSERT_EQ(deletes.size(), 1u);
      EXPECT_EQ(deletes[0].path, s.output);
      const auto created = files.CallsOf(FileCall::kCreateAlways);
      ASSERT_EQ(created.size(), 1u);
      // The output must be closed without a flush, so no flush may target the handle returned by
      // the single create call.
      for (const FileCall& flush : files.CallsOf(FileCall::kFlush)) EXPECT_NE(flush.handle, created[0].result);
    }
  }
  // The holder is released before the content checks, because a locked file may not be readable by
  // them.
  if (holder > 0) NativeFileOps().Close(holder);

  // Whatever the failure, the input's bytes must be exactly what was written.
  if (s.writeInput) {
    EXPECT_EQ(ReadFileBytes(s.input), s.inputBytes) << "input changed";
  }
  switch (c.output) {
    case OutputAfter::kUntouched:
      ASSERT_TRUE(FileExists(s.output));
      EXPECT_EQ(ReadFileBytes(s.output), kPriorOutput);
      break;
    case OutputAfter::kAbsent:
      EXPECT_FALSE(FileExists(s.output));
      break;
    case OutputAfter::kNotChecked:
      break;
  }
}

// Each failure row is paired with each entry point, so every row runs twice.
class ExpandFailure : public ::testing::TestWithParam<std::tuple<FailureCase, Entry>> {};

TEST_P(ExpandFailure, ReportsAndCleansUp) { RunFailure(std::get<0>(GetParam()), std::get<1>(GetParam())); }

INSTANTIATE_TEST_SUITE_P(
    Table, ExpandFailure,
    ::testing::Combine(::testing::ValuesIn(kFailures),
                       ::testing::Values(Entry::kExpandCompressedFile, Entry::kExpandFile)),
    [](const auto& p) {
      // Gives test names such as input_0_bytes_message and input_0_bytes_result.
      return std::string(std::get<0>(p.param).name) +
             (std::get<1>(p.param) == Entry::kExpandFile ? "_result" : "_message");
    });

// A real full disk. Both ways in run in one test: the file layer locks what
// it opens, so two processes writing /dev/full at once would refuse each
// other. (The recorder keeps the guard from deleting the device.)
TEST(ExpandDiskFull, WriteFailsAndTheResultIsMinusOne) {
  // Writing to /dev/full fails with no space left. No prior output is written there, and its state
  // afterwards is not compared.
  const FailureCase diskFull = {
      "disk_full", [](Scenario& s) { s.inputBytes = TinyFile(); s.priorOutput = false; s.output = "/dev/full"; },
      Raised::kLzrw1, kWriteError, OutputAfter::kNotChecked, true};
  RunFailure(diskFull, Entry::kExpandCompressedFile);
  RunFailure(diskFull, Entry::kExpandFile);
}

// ---------------------------------------------------------------------------
// Successful expansions.

class ExpandSuccess : public ::testing::Test {
 protected:
  // The expander reads its paths from these globals, so each test sets them fresh inside its own
  // temporary folder.
  void SetUp() override {
    ExpanderInputName = dir_.File("in.hzl");
    ExpanderOutputName = dir_.File("out.bin");
  }
  TempDir dir_;
};

// sizeBytes holds, in hex, the four bytes placed after the signature as the declared size.
struct EmptyCase {
  const char* name;
  const char* sizeBytes;
};

// Zero and every negative size tried here must give an empty output.
constexpr EmptyCase kEmptySizes[] = {
    {"zero", "00 00 00 00"},
    {"minus_one", "FF FF FF FF"},
    {"most_negative", "00 00 00 80"},
    {"minus_sixteen", "F0 FF FF FF"},
};

class ExpandEmpty : public ExpandSuccess, public ::testing::WithParamInterface<EmptyCase> {};
HZL_PRINT_CASE_AS(EmptyCase, name)

// Nothing declared, nothing decoded: the head is all that is read, whatever
// follows it, and the final flush writes nothing.
TEST_P(ExpandEmpty, GivesAnEmptyFileAfterReadingOnlyTheHead) {
  // The 100 trailing 0xFF bytes would be decoded if the expander read past the head; the two-read
  // check below shows that it does not.
  Bytes file = hzltest::Concat(FromHex("21 48 5A 4C"), FromHex(GetParam().sizeBytes));
  file.insert(file.end(), 100, 0xFF);
  WriteFileBytes(ExpanderInputName, file);
  WriteFileBytes(ExpanderOutputName, kPriorOutput);
  FileOpsRecorder files;
  // The prior output is replaced by an empty file, so the output is created even though nothing is
  // decoded.
  EXPECT_EQ(ExpandFile(), 1);
  EXPECT_EQ(ReadFileBytes(ExpanderOutputName), Bytes{});
  const auto reads = files.CallsOf(FileCall::kRead);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].offset, 0);
  EXPECT_EQ(reads[0].count, 4);
  EXPECT_EQ(reads[1].offset, 4);
  EXPECT_EQ(reads[1].count, 4);
  const auto writes = files.CallsOf(FileCall::kWrite);
  // The single write is the final flush of an empty buffer: count 0, result 0.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].count, 0);
  EXPECT_EQ(writes[0].result, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ExpandEmpty, ::testing::ValuesIn(kEmptySizes),
                         [](const auto& p) { return std::string(p.param.name); });

struct BlockCase {
  const char* golden;
  // One pair per block read after the head: its offset and what it returned. The last pair,
  // returning 0, is the read that finds the end.
  std::vector<std::pair<int64_t, int32_t>> blockReads;  // offset, bytes read
  std::vector<int32_t> writes;
};

const BlockCase kBlockCases[] = {
    {"binary.bin",
     {{8, 32768}, {32776, 32768}, {65544, 32768}, {98312, 32768}, {131080, 18722}, {149802, 0}},
     {32768, 32768, 32768, 32768, 32768, 32768, 32768, 32768, 32768, 5089}},
    {"block-edge.bin", {{8, 31034}, {31042, 0}}, {32768, 32768}},
    {"random.bin", {{8, 32768}, {32776, 32768}, {65544, 4624}, {70168, 0}}, {32768, 32768, 4465}},
    {"tiny.bin", {{8, 3}, {11, 0}}, {2}},
    {"empty.bin", {}, {0}},
};

class ExpandBlocks : public ExpandSuccess, public ::testing::WithParamInterface<BlockCase> {};
HZL_PRINT_CASE_AS(BlockCase, golden)

// Two 4-byte head reads, then whole blocks from offset 8 on, then the one
// read that finds the end; writes of whole blocks and a final flush.
TEST_P(ExpandBlocks, ReadsAndWritesWholeBlocks) {
  const BlockCase& c = GetParam();
  WriteFileBytes(ExpanderInputName, GoldenBytes(std::string(c.golden) + ".hzl"));
  FileOpsRecorder files;
  ASSERT_EQ(ExpandFile(), 1);
  EXPECT_EQ(ReadFileBytes(ExpanderOutputName), GoldenBytes(c.golden));

  const auto reads = files.CallsOf(FileCall::kRead);
  // Two head reads plus the listed block reads, with no others in between or after.
  ASSERT_EQ(reads.size(), 2 + c.blockReads.size());
  EXPECT_EQ(reads[0].count, 4);
  EXPECT_EQ(reads[1].count, 4);
  for (size_t i = 0; i < c.blockReads.size(); ++i) {
    const FileCall& r = reads[2 + i];
    EXPECT_EQ(r.offset, c.blockReads[i].first) << "read " << i;
    // Every block read asks for a whole IoBlockSize, even the last one that comes up short.
    EXPECT_EQ(r.count, IoBlockSize) << "read " << i;
    EXPECT_EQ(r.result, c.blockReads[i].second) << "read " << i;
  }
  std::vector<int32_t> writes;
  for (const FileCall& w : files.CallsOf(FileCall::kWrite)) writes.push_back(w.count);
  EXPECT_EQ(writes, c.writes);
  // The input is closed first, and both files are flushed before closing.
  const auto closes = files.CallsOf(FileCall::kClose);
  ASSERT_EQ(closes.size(), 2u);
  // The handle of the first head read is the input's, so this shows the input is closed before the
  // output.
  EXPECT_EQ(closes[0].handle, reads[0].handle);
  EXPECT_EQ(files.CallsOf(FileCall::kFlush).size(), 2u);
  // A successful expansion deletes nothing.
  EXPECT_TRUE(files.CallsOf(FileCall::kDelete).empty());
}

INSTANTIATE_TEST_SUITE_P(Golden, ExpandBlocks, ::testing::ValuesIn(kBlockCases), [](const auto& p) {
  std::string name = p.param.golden;
  // Non-alphanumeric characters become underscores, so "block-edge.bin" gives block_edge_bin,
  // which gtest accepts as a name.
  std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  return name;
});

struct AppendCase {
  const char* golden;
  size_t extra;
};

// extra trailing bytes are appended after each golden stream; for far.bin, 70000 is more than two
// input blocks of them.
constexpr AppendCase kAppends[] = {{"tiny.bin", 1}, {"tiny.bin", 100}, {"far.bin", 70000}, {"empty.bin", 5}};

TEST_F(ExpandSuccess, BytesAfterTheStreamChangeNothing) {
  for (const AppendCase& c : kAppends) {
    Bytes file = GoldenBytes(std::string(c.golden) + ".hzl");
    // The appended bytes cycle through 0xFF down to 0xF9.
    for (size_t i = 0; i < c.extra; ++i) file.push_back(static_cast<uint8_t>(0xFF - (i % 7)));
    WriteFileBytes(ExpanderInputName, file);
    EXPECT_EQ(ExpandFile(), 1) << c.golden << " + " << c.extra;
    EXPECT_EQ(ReadFileBytes(ExpanderOutputName), GoldenBytes(c.golden)) << c.golden << " + " << c.extra;
  }
}

TEST_F(ExpandSuccess, ALongerFileAtTheOutputPathIsReplaced) {
  WriteFileBytes(ExpanderInputName, GoldenBytes("tiny.bin.hzl"));
  // A 100000-byte file at the output path must shrink to the two-byte result, so creation has to
  // truncate rather than overwrite in place.
  WriteFileBytes(ExpanderOutputName, Bytes(100000, 'x'));
  EXPECT_EQ(ExpandFile(), 1);
  EXPECT_EQ(ReadFileBytes(ExpanderOutputName), GoldenBytes("tiny.bin"));
}

struct StreamCase {
  const char* name;
  std::function<Bytes()> file;
  bool expands;
  // Compared only when expands is true; a failing case must instead leave no output file.
  Bytes output;  // when it expands
};

Bytes FirstMatchFromUnwrittenCells() {
  hzltest::StreamWriter w;
  w.Match(20, 4036);  // starts at cell 4095, still unwritten, then wraps into the spaces
  w.Match(60, 4095);  // starts at cell 4056, the next one output goes to
  w.Literal('Z');
  // 20 + 60 bytes of matches plus one literal give the 81 bytes declared. The expected output, 80
  // spaces then 'Z', shows that window cells not yet written read as spaces.
  return Container(81, w.Finish());
}

// A stream written symbol by symbol together with the bytes it stands for,
// each match copied one byte after the other from what is already there.
class SymbolsAndBytes {
 public:
  // Each literal goes both into the stream and into the expected output, so the two stay in step.
  void Literal(uint8_t byte) {
    w_.Literal(byte);
    out_.push_back(byte);
  }
  // Rejects a distance of zero, one larger than the output made so far, or one beyond the ring.
  // The writer takes the distance minus one. Copying byte by byte lets a match longer than its
  // distance repeat its own fresh bytes: distance 3 and length 9 after "abc" give "abcabcabc".
  void Match(int length, size_t distance) {
    if (distance == 0 || distance > out_.size() || distance > RingSize) throw std::logic_error("distance");
    w_.Match(length, static_cast<int>(distance - 1));
    for (int k = 0; k < length; ++k) out_.push_back(out_[out_.size() - distance]);
  }
  // A linear congruential step with the well-known constants 1103515245 and 12345. Bits 16 to 23
  // of each state become one byte, so a seed always yields the same literals.
  void Literals(size_t count, uint32_t seed) {
    for (size_t i = 0; i < count; ++i) {
      seed = seed * 1103515245u + 12345u;
      Literal(static_cast<uint8_t>(seed >> 16));
    }
  }
  // The container declares exactly the number of bytes the symbols stand for.
  Bytes File() const { return Container(static_cast<int32_t>(out_.size()), w_.Finish()); }
  const Bytes& Output() const { return out_; }

 private:
  hzltest::StreamWriter w_;
  Bytes out_;
};

// Matches shorter and longer than their distance, from 1 to 4096 places
// back, in the middle of a stream long enough for the decoding loop that
// reads the input block and writes the output block directly: a match
// closer than 8 places repeats bytes it has just made, and so cannot be
// copied eight bytes at a time.
SymbolsAndBytes MatchesAtEveryDistance() {
  SymbolsAndBytes s;
  s.Literals(20, 1);
  for (int round = 0; round < 30; ++round) {
    for (size_t distance = 1; distance <= 12; ++distance) {
      // Lengths run from 3 to 60. For example, distance 1 in round 0 gives 3 + 7 % 58 = 10.
      s.Match(static_cast<int>(3 + (distance * 7 + static_cast<size_t>(round)) % 58), distance);
      s.Literal(static_cast<uint8_t>('A' + distance));
    }
  }
  // Match throws if fewer bytes have been made than the distance, so the rounds above must first
  // produce at least 4096 bytes.
  for (size_t distance : {size_t{4096}, size_t{4095}, size_t{1000}, size_t{64}, size_t{17}}) s.Match(MaxMatch, distance);
  s.Literals(200, 2);  // the last symbols, read byte by byte near the stream's end
  return s;
}

// The same kinds of match after more than one output block (32768 bytes):
// matches that reach back past the start of the block into the window kept
// from the block before, and ones close behind the block's start.
SymbolsAndBytes MatchesAcrossTheOutputBlock() {
  SymbolsAndBytes s;
  s.Literals(500, 3);
  // IoBlockSize + 3000 carries the stream 3000 bytes into the second output block.
  while (s.Output().size() < IoBlockSize + 3000) {
    const size_t made = s.Output().size();
    // 1 + (made - 1) % 4000 is never more than made, so the distance is always valid and ranges
    // from 1 to 4000.
    s.Match(MaxMatch, 1 + (made - 1) % 4000);
    // Distances of 2 to 7 keep these matches overlapping their own output right behind the block's
    // start.
    s.Match(7 + static_cast<int>(made % 50), 2 + made % 6);
    s.Literal(static_cast<uint8_t>(made));
  }
  s.Literals(200, 4);
  return s;
}

// Built once during static initialisation; a logic_error from Match here would end the test
// program before any test runs.
const SymbolsAndBytes kEveryDistance = MatchesAtEveryDistance();
const SymbolsAndBytes kAcrossTheBlock = MatchesAcrossTheOutputBlock();

// Declared sizes fix where output stops. match_cut_at_declared_size reuses the self_copying_match
// stream with 10 declared, so only the first ten bytes come out. missing_last_byte drops the last
// stream byte while still declaring 12, and declared_beyond_stream asks one byte more than that
// stream yields; both must fail.
const StreamCase kStreams[] = {
    {"self_copying_match", [] { return Container(12, FromHex("F6 FB BD F2 40 20")); }, true,
     {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}},
    {"match_from_spaces", [] { return Container(6, FromHex("8E 00 73 40")); }, true, {' ', ' ', ' ', ' ', ' ', 'A'}},
    {"distance_one_run", [] { return Container(13, FromHex("DB 4A 80 00")); }, true, Bytes(13, 0x2A)},
    {"changing_code", [] { return Container(6, FromHex("E6 E2 E1 C5 7E 00")); }, true, Bytes(6, 0x41)},
    {"match_cut_at_declared_size", [] { return Container(10, FromHex("F6 FB BD F2 40 20")); }, true,
     {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a'}},
    {"unwritten_window_cells", FirstMatchFromUnwrittenCells, true,
     hzltest::Concat(Bytes(80, ' '), Bytes{'Z'})},
    {"missing_last_byte", [] { return Container(12, FromHex("F6 FB BD F2 40")); }, false, {}},
    {"declared_beyond_stream", [] { return Container(13, FromHex("F6 FB BD F2 40 20")); }, false, {}},
    {"matches_at_every_distance", [] { return kEveryDistance.File(); }, true, kEveryDistance.Output()},
    {"matches_across_the_output_block", [] { return kAcrossTheBlock.File(); }, true, kAcrossTheBlock.Output()},
};

class ExpandStream : public ExpandSuccess, public ::testing::WithParamInterface<StreamCase> {};
HZL_PRINT_CASE_AS(StreamCase, name)

// The decoder's stop rule, end-of-data rule and first window, seen through
// the file expander (which may take its own route through the decoder).
TEST_P(ExpandStream, GivesTheDecodedBytesOrFailsWithoutOutput) {
  const StreamCase& c = GetParam();
  WriteFileBytes(ExpanderInputName, c.file());
  // Every allocation made during the call is tracked, so the check after it can prove that success
  // and failure both release everything.
  AllocatorRecorder heap(AllocatorFaults{0, 0, 0xA5});
  if (c.expands) {
    ASSERT_EQ(ExpandFile(), 1);
    EXPECT_EQ(ReadFileBytes(ExpanderOutputName), c.output);
  } else {
    EXPECT_EQ(ExpandFile(), -1);
    EXPECT_FALSE(FileExists(ExpanderOutputName));
  }
  EXPECT_EQ(heap.Live(), 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, ExpandStream, ::testing::ValuesIn(kStreams),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ExpandSuccess, NamesKeepTheirValuesAfterTheCall) {
  // Copies are taken before the call, so the comparison shows the call left both globals
  // unchanged.
  const std::string in = ExpanderInputName;
  const std::string out = ExpanderOutputName;
  WriteFileBytes(in, GoldenBytes("tiny.bin.hzl"));
  EXPECT_EQ(ExpandFile(), 1);
  EXPECT_EQ(ExpanderInputName, in);
  EXPECT_EQ(ExpanderOutputName, out);
}

// Each call starts afresh, whatever the previous one left in the buffers and
// positions, failed or not.
TEST_F(ExpandSuccess, SuccessiveCallsAreIndependent) {
  // failReadAt 0 means no read fault; result is what ExpandFile must return for that step.
  struct Step {
    const char* file;
    int failReadAt;
    int32_t result;
  };
  const Step steps[] = {
      {"binary.bin", 4, -1},  // fails mid-stream with both buffers part-used
      {"random.bin", 0, 1},
      {"tiny.bin", 0, 1},
      {"leading-spaces.txt", 0, 1},
      {"empty.bin", 0, 1},
      {"tiny.bin", 0, 1},
  };
  // One recorder spans all the calls, so its sizes accumulate across calls and Live is checked
  // after each one.
  AllocatorRecorder heap;
  int call = 0;
  for (const Step& step : steps) {
    ++call;
    WriteFileBytes(ExpanderInputName, GoldenBytes(std::string(step.file) + ".hzl"));
    // Each step gets its own file recorder, and only the first step injects a read fault.
    FileOpsRecorder files(FileFaults{step.failReadAt, -1, 0, -1});
    ASSERT_EQ(ExpandFile(), step.result) << "call " << call;
    if (step.result == 1) {
      EXPECT_EQ(ReadFileBytes(ExpanderOutputName), GoldenBytes(step.file)) << "call " << call;
    } else {
      // The failed first call must delete its partial output, so nothing is left at the path.
      EXPECT_FALSE(FileExists(ExpanderOutputName)) << "call " << call;
    }
    EXPECT_EQ(heap.Live(), 0);
    // Two fresh I/O buffers per call.
    EXPECT_EQ(std::count(heap.Sizes().begin(), heap.Sizes().end(), static_cast<size_t>(IoBufferSize)), 2 * call);
  }
}

}  // namespace
