// Every reference stream expands to its original, through the file expander
// and through the decoder alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "expander/file_expander.h"
#include "format/container_head.h"
#include "expander/lzh_decoder.h"
#include "expander/lzh_exceptions.h"
#include "expander/memory_expander.h"
#include "support/file_bytes.h"
#include "support/golden.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using hzltest::Bytes;
using hzltest::GoldenBytes;

std::vector<std::string> GoldenStreams() {
  std::vector<std::string> names;
  std::error_code ec;
  if (!fs::is_directory(hzltest::GoldenDir(), ec)) return names;
  for (const auto& entry : fs::directory_iterator(hzltest::GoldenDir(), ec))
    if (entry.is_regular_file() && entry.path().extension() == ".hzl") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Original(const std::string& streamName) { return streamName.substr(0, streamName.size() - 4); }

TEST(GoldenFolder, HoldsStreamsWithTheirOriginals) {
  ASSERT_TRUE(fs::is_directory(hzltest::GoldenDir())) << hzltest::GoldenDir();
  const auto names = GoldenStreams();
  ASSERT_FALSE(names.empty()) << "no .hzl file in " << hzltest::GoldenDir();
  for (const auto& name : names) EXPECT_TRUE(fs::is_regular_file(hzltest::GoldenDir() / Original(name))) << name;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, ExpandFileRestoresTheOriginal) {
  // A private copy: the expander opens its input without sharing, and other
  // tests may hold the shared file open at the same moment.
  hzltest::TempDir dir;
  ExpanderInputName = dir.File(GetParam());
  ExpanderOutputName = dir.File("out");
  hzltest::WriteFileBytes(ExpanderInputName, GoldenBytes(GetParam()));
  ASSERT_EQ(ExpandFile(), 1);
  EXPECT_TRUE(hzltest::ReadFileBytes(ExpanderOutputName) == GoldenBytes(Original(GetParam())))
      << "output differs from " << Original(GetParam());
}

// The decoder alone, over the stream after the head: the same bytes, and
// exactly one request beyond the stream's last byte.
Bytes g_stream;
size_t g_next = 0;
size_t g_requests = 0;
Bytes g_out;

void MemorySource(uint8_t* buffer, uint16_t count, uint16_t& actual) {
  ++g_requests;
  actual = 0;
  if (count == 1 && g_next < g_stream.size()) {
    buffer[0] = g_stream[g_next++];
    actual = 1;
  }
}

void MemorySink(uint8_t* buffer, uint16_t count, uint16_t& actual) {
  g_out.insert(g_out.end(), buffer, buffer + count);
  actual = count;
}

int32_t DeclaredSize(const Bytes& file) {
  ContainerHead head;
  EXPECT_TRUE(ParseContainerHead(file.data(), file.size(), head));
  return head.declaredSize;
}

TEST_P(Golden, DecoderFetchesExactlyOneByteBeyondTheStream) {
  const Bytes file = GoldenBytes(GetParam());
  ASSERT_GE(file.size(), 8u);
  g_stream.assign(file.begin() + 8, file.end());
  g_next = 0;
  g_requests = 0;
  g_out.clear();
  const int32_t declared = DeclaredSize(file);
  LzhUnpack(declared, MemorySource, MemorySink);
  EXPECT_TRUE(g_out == GoldenBytes(Original(GetParam())));
  EXPECT_EQ(g_requests, declared > 0 ? g_stream.size() + 1 : 0u);
  // Every byte of the stream holds bits it used; the last request found none.
  const uint64_t stream = declared > 0 ? g_stream.size() : 0;
  EXPECT_EQ(LzhLastStreamUse().used, stream);
  EXPECT_EQ(LzhLastStreamUse().delivered, stream);
}

TEST_P(Golden, StreamUseTellsBytesAfterTheStream) {
  const Bytes file = GoldenBytes(GetParam());
  const int32_t declared = DeclaredSize(file);
  for (size_t appended : {size_t{1}, size_t{7}}) {
    g_stream.assign(file.begin() + 8, file.end());
    g_stream.insert(g_stream.end(), appended, 0x00);
    g_next = 0;
    g_out.clear();
    LzhUnpack(declared, MemorySource, MemorySink);
    EXPECT_TRUE(g_out == GoldenBytes(Original(GetParam())));
    const uint64_t stream = declared > 0 ? file.size() - 8 : 0;
    EXPECT_EQ(LzhLastStreamUse().used, stream) << appended;
    // The one byte fetched ahead, and nothing more.
    EXPECT_EQ(LzhLastStreamUse().delivered, declared > 0 ? stream + 1 : 0) << appended;
  }
}

TEST(StreamUse, ClearedByADecodingThatRaises) {
  const Bytes file = GoldenBytes("words.txt.hzl");
  g_stream.assign(file.begin() + 8, file.end());
  g_next = 0;
  LzhUnpack(DeclaredSize(file), MemorySource, MemorySink);
  ASSERT_GT(LzhLastStreamUse().used, 0u);
  g_stream.resize(g_stream.size() / 2);
  g_next = 0;
  EXPECT_THROW(LzhUnpack(DeclaredSize(file), MemorySource, MemorySink), ElzhException);
  EXPECT_EQ(LzhLastStreamUse().used, 0u);
  EXPECT_EQ(LzhLastStreamUse().delivered, 0u);
}

TEST_P(Golden, StreamWithoutItsLastByteRaises) {
  const Bytes file = GoldenBytes(GetParam());
  const int32_t declared = DeclaredSize(file);
  if (declared <= 0 || file.size() <= 8) {
    // Nothing to cut: such a stream decodes no bit at all.
    EXPECT_TRUE(GoldenBytes(Original(GetParam())).empty());
    return;
  }
  g_stream.assign(file.begin() + 8, file.end() - 1);
  g_next = 0;
  g_requests = 0;
  g_out.clear();
  try {
    LzhUnpack(declared, MemorySource, MemorySink);
    FAIL() << "no exception";
  } catch (const ElzhException& e) {
    EXPECT_EQ(e.Message(), "LZH : Unexpected end of compressed data");
  }
  EXPECT_LT(g_out.size(), static_cast<size_t>(declared));
}

// In memory, the output kept, the output only counted and the stream read
// block by block (in short reads, as a file may give them) are one decoding:
// the same result, the same input used, as many bytes; the kept bytes are
// the original's whenever the stream is whole.
TEST_P(Golden, MemoryDecodingKeptAndCountedAgree) {
  const Bytes file = GoldenBytes(GetParam());
  const int32_t declared = DeclaredSize(file);
  const Bytes stream(file.begin() + 8, file.end());
  struct Case {
    const char* what;
    Bytes input;
    bool whole;
  };
  Bytes appended = stream;
  appended.insert(appended.end(), 3, 0x5a);
  const Case cases[] = {
      {"whole", stream, true},
      {"with bytes after it", appended, true},
      {"without its last byte", Bytes(stream.begin(), stream.end() - (stream.empty() ? 0 : 1)), stream.empty()},
  };
  for (const Case& c : cases) {
    for (size_t block : {size_t{64}, kMemoryBlockSize}) {
      SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
      Bytes kept;
      uint64_t counted = 99;
      const LzhResult k = DecodeMemoryStream(c.input.data(), c.input.size(), declared, kept, block);
      const LzhResult n = TestMemoryStream(c.input.data(), c.input.size(), declared, counted, block);
      EXPECT_EQ(k.error, n.error);
      EXPECT_EQ(k.use.used, n.use.used);
      EXPECT_EQ(counted, kept.size());
      for (size_t shortRead : {size_t{37}, block}) {
        SCOPED_TRACE("reads of at most " + std::to_string(shortRead));
        size_t at = 0;
        Bytes read;
        const LzhResult r = DecodeStreamInBlocks(
            [&](uint8_t* buffer, size_t count) {
              const size_t piece = std::min({count, shortRead, c.input.size() - at});
              std::copy(c.input.begin() + static_cast<std::ptrdiff_t>(at),
                        c.input.begin() + static_cast<std::ptrdiff_t>(at + piece), buffer);
              at += piece;
              return piece;
            },
            declared, [&](const uint8_t* first, const uint8_t* end) { read.insert(read.end(), first, end); }, block);
        EXPECT_EQ(r.error, k.error);
        EXPECT_EQ(r.use.used, k.use.used);
        EXPECT_TRUE(read == kept);
      }
      if (c.whole) {
        EXPECT_EQ(k.error, ExpandError::kNone);
        EXPECT_TRUE(kept == GoldenBytes(Original(GetParam())));
      } else {
        EXPECT_EQ(k.error, ExpandError::kTruncated);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, Golden, ::testing::ValuesIn(GoldenStreams()), [](const auto& p) {
  std::string name = p.param;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
});

}  // namespace
