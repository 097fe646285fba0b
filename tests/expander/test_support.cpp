/*
 * Gives the expander tests scratch folders, whole-file reads and writes, byte builders, and
 * helpers that turn Huffman codes into '0'/'1' strings and back. Each recorder installs a static
 * table of functions through SetFileOpsForTesting or SetBlockAllocatorForTesting, and those
 * functions reach the live recorder through a file-scope pointer that its constructor sets and its
 * destructor clears, so only one recorder of each kind can be active at a time. Reads, writes,
 * allocations and releases each have their own call counter, which decides whether this call is
 * the one made to fail. StreamWriter keeps its own model and bit buffer, so a stream it builds
 * depends only on the order of its calls.
 */
#include "test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "format/lzh_format.h"

namespace hzltest {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern must live in a writable buffer,
  // which std::string::data() gives.
  std::string pattern = (fs::temp_directory_path() / "hzl-expander-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Removal errors are swallowed so a destructor never throws, even if a test left a file it
  // cannot delete.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // The extra parentheses around the first iterator keep this a constructor call rather than a
  // function declaration.
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream state is checked only after the write, so a file that could not be opened is
  // reported here too, since writing to a failed stream leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  // The error_code overload turns an unreachable path into false instead of an exception.
  return fs::exists(path, ignored);
}

fs::path GoldenDir() { return fs::path(HZL_GOLDEN_DIR); }

Bytes GoldenBytes(const std::string& name) { return ReadFileBytes((GoldenDir() / name).string()); }

Bytes Container(int32_t declaredSize, const Bytes& stream) {
  // The cast keeps the two's complement bytes of a negative size, so -1 is written as FF FF FF FF.
  const auto size = static_cast<uint32_t>(declaredSize);
  Bytes out = {0x21, 0x48, 0x5A, 0x4C};
  // Least significant byte first: a size of 0x01020304 is written as 04 03 02 01.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(size >> shift));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// The first operand is taken by value so it can be extended and returned without a further copy.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes FromHex(const std::string& hex) {
  Bytes out;
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits.push_back(c);
  // Only spaces are stripped, so "0a1" throws here, while a tab or newline reaches stoul as part
  // of a pair.
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits: " + hex);
  for (size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// The lambda is the bit source for DecodeSymbol and hands out characters left to right. Once the
// string runs out it returns 0 bits and marks the overrun.
int DecodeFromBits(HuffmanModel& model, const std::string& bits, size_t& used) {
  used = 0;
  bool overran = false;
  const int symbol = DecodeSymbol(model, [&]() -> unsigned {
    if (used >= bits.size()) {
      overran = true;
      return 0;
    }
    return bits[used++] == '1' ? 1u : 0u;
  });
  // With 3 bits given and a fourth requested, used becomes 4, so a caller can detect an overrun by
  // checking used > bits.size().
  if (overran) used = bits.size() + 1;  // the walk wanted more bits than given
  return symbol;
}

std::string CodeString(const HuffmanModel& model, int symbol) {
  const SymbolCode code = CodeOf(model, symbol);
  std::string out;
  // Bits are emitted most significant first, in the same order StreamWriter::Bits writes them:
  // bits 0b101 with length 3 give "101".
  for (int i = code.length - 1; i >= 0; --i) out.push_back(((code.bits >> i) & 1u) ? '1' : '0');
  return out;
}

// ---------------------------------------------------------------------------

namespace {
FileOpsRecorder* g_files = nullptr;
AllocatorRecorder* g_heap = nullptr;

// Treats the handle as a POSIX descriptor and reads its position without moving it; a handle of 0
// or below logs offset -1.
int64_t PositionOf(FileHandle handle) { return handle > 0 ? lseek(handle, 0, SEEK_CUR) : -1; }
}  // namespace

struct FileOpsRecorderAccess {
  static FileHandle OpenExisting(const std::string& path) {
    const FileHandle h = NativeFileOps().OpenExisting(path);
    // An open logs the handle it returned in both the handle and result fields, which lets
    // EveryHandleClosedOnce pair it with later closes.
    g_files->calls_.push_back({FileCall::kOpenExisting, h, -1, 0, h, path});
    return h;
  }
  static FileHandle CreateAlways(const std::string& path) {
    const FileHandle h = NativeFileOps().CreateAlways(path);
    g_files->calls_.push_back({FileCall::kCreateAlways, h, -1, 0, h, path});
    return h;
  }
  static int32_t Read(FileHandle handle, void* buffer, int32_t count) {
    FileOpsRecorder& r = *g_files;
    const int64_t offset = PositionOf(handle);
    int32_t result;
    // The counter is incremented before the comparison, so the first read is number 1 and
    // failReadAt 0 never matches. The failed read does not touch the file.
    if (++r.reads_ == r.faults_.failReadAt) {
      result = r.faults_.failedRead;
    } else {
      result = NativeFileOps().Read(handle, buffer, count);
    }
    r.calls_.push_back({FileCall::kRead, handle, offset, count, result, {}});
    return result;
  }
  static int32_t Write(FileHandle handle, const void* buffer, int32_t count) {
    FileOpsRecorder& r = *g_files;
    const int64_t offset = PositionOf(handle);
    int32_t result;
    if (++r.writes_ == r.faults_.failWriteAt) {
      if (r.faults_.writeShortBy > 0) {
        // With count 100 and writeShortBy 30, only 70 bytes are written, and the result is
        // whatever the native write reports for them. The log still records 100 as the count asked
        // for.
        const int32_t moved = std::max(0, count - r.faults_.writeShortBy);
        result = NativeFileOps().Write(handle, buffer, moved);
      } else {
        // With writeShortBy at 0 or below, the chosen write reports -1 and writes nothing.
        result = -1;
      }
    } else {
      result = NativeFileOps().Write(handle, buffer, count);
    }
    r.calls_.push_back({FileCall::kWrite, handle, offset, count, result, {}});
    return result;
  }
  static void Flush(FileHandle handle) {
    // Flush, Close and Delete are logged before the native call, so they appear in the log even if
    // that call misbehaves.
    g_files->calls_.push_back({FileCall::kFlush, handle, -1, 0, 0, {}});
    NativeFileOps().Flush(handle);
  }
  static void Close(FileHandle handle) {
    g_files->calls_.push_back({FileCall::kClose, handle, -1, 0, 0, {}});
    NativeFileOps().Close(handle);
  }
  static void Delete(const std::string& path) {
    // The delete is logged even for /dev/ paths that are then skipped, so tests still see that a
    // delete was requested.
    g_files->calls_.push_back({FileCall::kDelete, 0, -1, 0, 0, path});
    // Tests may run with the rights to remove device nodes; a test that
    // writes to /dev/full must not take it away.
    if (path.rfind("/dev/", 0) == 0) return;
    NativeFileOps().Delete(path);
  }
};

namespace {
// Positional initialisation: the order must match the field order of FileOps.
const FileOps kRecordingOps = {
    FileOpsRecorderAccess::OpenExisting, FileOpsRecorderAccess::CreateAlways, FileOpsRecorderAccess::Read,
    FileOpsRecorderAccess::Write,        FileOpsRecorderAccess::Flush,        FileOpsRecorderAccess::Close,
    FileOpsRecorderAccess::Delete,
};
}  // namespace

FileOpsRecorder::FileOpsRecorder(FileFaults faults) : faults_(faults) {
  // g_files is set before the table is installed, because every recording function dereferences
  // it.
  g_files = this;
  SetFileOpsForTesting(&kRecordingOps);
}

FileOpsRecorder::~FileOpsRecorder() {
  // Uninstalls before clearing the pointer, so no recording function can run with g_files null.
  SetFileOpsForTesting(nullptr);
  g_files = nullptr;
}

std::vector<FileCall> FileOpsRecorder::CallsOf(FileCall::Kind kind) const {
  std::vector<FileCall> out;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
               [kind](const FileCall& c) { return c.kind == kind; });
  return out;
}

bool FileOpsRecorder::EveryHandleClosedOnce(std::string& why) const {
  // Only the presence of a key matters. An open that returns a number already in the map restarts
  // it, and a close removes it, so a second close of the same handle fails.
  std::map<FileHandle, int> open;  // handle -> times closed since it was opened
  for (const FileCall& c : calls_) {
    // Opens that returned 0 or less are never entered, so closing such a handle is reported as not
    // open.
    if ((c.kind == FileCall::kOpenExisting || c.kind == FileCall::kCreateAlways) && c.result > 0) {
      open[c.result] = 0;
    } else if (c.kind == FileCall::kClose) {
      auto it = open.find(c.handle);
      if (it == open.end()) {
        why = "close of handle " + std::to_string(c.handle) + " that is not open";
        return false;
      }
      open.erase(it);
    }
  }
  if (!open.empty()) {
    // std::map is ordered, so the lowest-numbered leftover handle is named.
    why = "handle " + std::to_string(open.begin()->first) + " left open";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

struct AllocatorRecorderAccess {
  static void* Allocate(std::size_t size) {
    AllocatorRecorder& r = *g_heap;
    // The failed call returns before malloc, so it is counted in allocateCalls_ but not in
    // allocations_.
    if (++r.allocateCalls_ == r.faults_.failAllocateAt) return nullptr;
    void* block = std::malloc(size);
    if (!block) return nullptr;
    // Every new block is filled with faults_.fill, so code that reads memory it never set sees a
    // known pattern.
    std::memset(block, r.faults_.fill, size);
    r.live_.push_back(block);
    // sizes_ is a history of every successful allocation and is never shrunk on release.
    r.sizes_.push_back(size);
    ++r.allocations_;
    return block;
  }
  static bool Release(void* block) {
    AllocatorRecorder& r = *g_heap;
    ++r.releaseCalls_;
    auto it = std::find(r.live_.begin(), r.live_.end(), block);
    // An unknown pointer counts as a release call but is neither freed nor added to releases_, and
    // that call number still counts toward failReleaseAt.
    if (it == r.live_.end()) return false;  // not ours, or released twice
    r.live_.erase(it);
    std::free(block);
    ++r.releases_;
    return r.releaseCalls_ != r.faults_.failReleaseAt;
  }
};

namespace {
const BlockAllocator kRecordingAllocator = {AllocatorRecorderAccess::Allocate, AllocatorRecorderAccess::Release};
}  // namespace

AllocatorRecorder::AllocatorRecorder(AllocatorFaults faults) : faults_(faults) {
  g_heap = this;
  SetBlockAllocatorForTesting(&kRecordingAllocator);
}

AllocatorRecorder::~AllocatorRecorder() {
  SetBlockAllocatorForTesting(nullptr);
  // Blocks the code under test never released are freed here, after uninstalling, so a test that
  // stops early does not leak.
  for (void* block : live_) std::free(block);
  g_heap = nullptr;
}

// ---------------------------------------------------------------------------

StreamWriter::StreamWriter() { HuffmanStart(model_); }

void StreamWriter::Bits(uint32_t bits, int count) {
  for (int i = count - 1; i >= 0; --i) {
    // A zero byte is added at each byte boundary; this is also why the unused bits of the last
    // byte stay zero.
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    // Writes most significant bit first: Bits(0b101, 3) on an empty writer gives the byte 0xA0 and
    // a BitCount of 3.
    if ((bits >> i) & 1u) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (0x80u >> (bitCount_ % 8)));
    ++bitCount_;
  }
}

void StreamWriter::Symbol(int symbol) {
  // The code comes from the model before the update. This matches a decoder that adapts only after
  // each symbol, and swapping the two steps would write different codes.
  const SymbolCode code = CodeOf(model_, symbol);
  Bits(code.bits, code.length);
  HuffmanUpdate(model_, symbol);
}

void StreamWriter::Literal(uint8_t byte) { Symbol(byte); }

void StreamWriter::Match(int length, int position) {
  // The check runs before anything is written, so a rejected match leaves both the bits and the
  // model unchanged.
  if (length < MinMatch || length > MaxMatch || position < 0 || position >= RingSize)
    throw std::invalid_argument("match out of range");
  Symbol(length + MatchSymbolBase);
  // Position 200 splits into high 3, coded through kPositionTables, and low 8, written raw as the
  // six bits 001000.
  const int high = position >> 6;
  Bits(kPositionTables.codeOf[static_cast<size_t>(high)], kPositionTables.lengthOf[static_cast<size_t>(high)]);
  Bits(static_cast<uint32_t>(position & 63), 6);
}

// Returns a copy, so Finish can be called mid-stream and writing can go on afterwards.
Bytes StreamWriter::Finish() const { return bytes_; }

}  // namespace hzltest
