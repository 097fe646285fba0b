// The parts under the parsers: the bit writer, the encoder's guard against
// matches the expander could not copy, the container head, the prices read
// off the model, and the promises of the level table.

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "compressor/bit_writer.h"
#include "compressor/hzl_compressor.h"
#include "compressor/lzh_encoder.h"
#include "compressor/symbol_prices.h"
#include "support/synthetic_inputs.h"
#include "support/token_reader.h"

namespace hzltest {
namespace {

using Bytes = std::vector<uint8_t>;

// Each case lists Put calls and the bytes that must come out. For example, a 1-bit put of 1
// followed by eight ones gives 1 11111111, which packs to 0xFF and then a byte of 1 padded with
// seven zeros, 0x80.
TEST(BitWriter, PacksMostSignificantBitFirstAndPadsWithZeros) {
  struct Put {
    // Only the low `count` bits of this value are written: 0xFFFFFFF0 over 4 bits writes 0000.
    uint32_t bits;
    int count;
  };
  struct Case {
    const char* what;
    std::vector<Put> puts;
    Bytes expected;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"a zero-length put", {{0xFF, 0}}, {}},
      {"three bits", {{0b101, 3}}, {0xA0}},
      {"exactly one byte", {{0x3C, 8}}, {0x3C}},
      {"across a byte edge", {{0b1, 1}, {0xFF, 8}}, {0xFF, 0x80}},
      {"only the low bits count", {{0xFFFFFFF0u, 4}}, {0x00}},
      {"a full 32-bit put after 7 bits", {{0, 7}, {0x80000001u, 32}}, {0x01, 0x00, 0x00, 0x00, 0x02}},
      {"position code shapes", {{0b000, 3}, {0b000010, 6}, {0b11110000, 8}, {0b111111, 6}},
       {0x01, 0x78, 0x7E}},
  };
  // The case name is streamed into each failure, so a mismatch names the shape that broke.
  for (const Case& c : cases) {
    Bytes out;
    BitWriter writer(out);
    for (const Put& p : c.puts) writer.Put(p.bits, p.count);
    // Finish flushes a partial last byte with zero padding. The 23 bits of the position-code case,
    // 000 000010 11110000 111111, come out as 0x01, 0x78 and 0x7E plus one pad bit.
    writer.Finish();
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST(LzhEncoder, RefusesMatchesTheExpanderCannotCopy) {
  struct Case {
    int literalsBefore;  // bytes produced before the match
    int length;
    int distance;
    bool accepted;
  };
  // Accepted distances reach min(4096, literalsBefore + 4036): 4036 with nothing produced, 4046
  // after ten bytes and 4096 after a hundred. Lengths 3 through 60 pass, 2 and 61 fail, and
  // distances 0 and -1 fail.
  const Case cases[] = {
      {0, 3, 1, true},       {0, 60, 4036, true},    {0, 3, 4037, false},  // only spaces before the first byte
      {10, 3, 4046, true},   {10, 3, 4047, false},   {100, 3, 4096, true},
      {100, 3, 4097, false}, {100, 2, 1, false},     {100, 61, 1, false},
      {100, 3, 0, false},    {100, 3, -1, false},
  };
  for (const Case& c : cases) {
    Bytes out;
    VectorSink sink(out);
    LzhEncoder encoder(sink);
    // Each case gets a new encoder, so the produced count holds only these literals before the
    // match.
    for (int i = 0; i < c.literalsBefore; ++i) encoder.Literal('x');
    SCOPED_TRACE("after " + std::to_string(c.literalsBefore) + " bytes, length " + std::to_string(c.length) +
                 " distance " + std::to_string(c.distance));
    if (c.accepted) {
      EXPECT_NO_THROW(encoder.Match(c.length, c.distance));
      // An accepted match adds its full length to the produced count.
      EXPECT_EQ(encoder.Produced(), c.literalsBefore + c.length);
    } else {
      EXPECT_THROW(encoder.Match(c.length, c.distance), std::logic_error);
    }
  }
}

TEST(Container, HeadIsSignatureAndSizeLittleEndian) {
  // 0x011171 bytes of noise, so the size field has three distinct nonzero bytes that show the
  // little-endian order.
  const Bytes input = MakeNoise(0x011171, 1);
  const Bytes container = CompressToContainer(input.data(), input.size(), kDefaultLevel);
  ASSERT_GE(container.size(), 8u);
  // The head is the four signature characters, then the input size as four bytes, lowest first.
  EXPECT_EQ(Bytes(container.begin(), container.begin() + 8), (Bytes{'!', 'H', 'Z', 'L', 0x71, 0x11, 0x01, 0x00}));
}

TEST(Container, EmptyInputIsTheHeadAlone) {
  EXPECT_EQ(CompressToContainer(nullptr, 0, kFastestLevel), (Bytes{'!', 'H', 'Z', 'L', 0, 0, 0, 0}));
}

TEST(Container, RejectsLevelsOutsideTheRange) {
  const uint8_t byte = 'a';
  // One below the range, one above it, and a negative value must all throw.
  for (int level : {kFastestLevel - 1, kBestLevel + 1, -6}) {
    EXPECT_THROW(CompressToContainer(&byte, 1, level), std::invalid_argument) << level;
  }
}

// Drives the model with a fixed mix of symbols, through its first rebuild.
void Exercise(HuffmanModel& model, int updates) {
  // The generator is seeded afresh on each call, so every call replays the same sequence from its
  // start.
  Rng rng(7);
  for (int i = 0; i < updates; ++i) {
    // One time in four this picks any symbol below SymbolCount, otherwise one of the five letters
    // 'e' through 'i', so a few symbols dominate the counts.
    const uint32_t symbol = rng.Below(4) == 0 ? rng.Below(SymbolCount) : 'e' + rng.Below(5);
    HuffmanUpdate(model, static_cast<int>(symbol));
  }
}

TEST(CodeLengths, AgreeWithTheCodesTheModelHandsOut) {
  HuffmanModel model;
  HuffmanStart(model);
  // The model is kept across rounds, so the cumulative counts are 0, 1, 101, 5101 and 45101
  // updates.
  for (int updates : {0, 1, 100, 5000, 40000}) {
    Exercise(model, updates);
    uint8_t lengths[SymbolCount];
    CodeLengths(model, lengths);
    for (int s = 0; s < SymbolCount; ++s) {
      ASSERT_EQ(lengths[s], CodeOf(model, s).length) << "symbol " << s << " after " << updates << " more updates";
    }
  }
}

TEST(CodedBits, CountsTheBitsTheEncoderWrites) {
  const Bytes text = MakeText(60000, 3);
  const Bytes container = CompressToContainer(text.data(), text.size(), kDefaultLevel);
  // The reader decodes the container on its own and records how many bits it consumed.
  const TokenStream stream = ReadTokens(container);
  ASSERT_TRUE(stream.faults.empty());
  std::vector<Token> tokens;
  // Lengths and distances are narrowed to uint16_t to build each Token.
  for (const StreamToken& t : stream.tokens)
    tokens.push_back({static_cast<uint16_t>(t.length), static_cast<uint16_t>(t.distance)});
  HuffmanModel model;
  HuffmanStart(model);
  // A model started anew and priced over the same tokens must give exactly the reader's bit count.
  EXPECT_EQ(CodedBits(model, tokens.data(), tokens.size(), text.data()), stream.bitsUsed);
}

TEST(Progress, ReportsRisingCountsEndingAtTheTotal) {
  // 2 MiB plus 17 bytes, an input large enough that the test can demand at least three progress
  // reports.
  const Bytes input = MakeText(2 * 1024 * 1024 + 17, 4);
  for (int level : {kFastestLevel, kDefaultLevel}) {
    std::vector<std::pair<size_t, size_t>> calls;
    CompressToContainer(input.data(), input.size(), level,
                        [&calls](size_t done, size_t total) { calls.emplace_back(done, total); });
    // Each report must carry the full size as total and a done count no larger, never falling,
    // with the last equal to the total.
    ASSERT_GE(calls.size(), 3u) << "level " << level;
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].second, input.size());
      EXPECT_LE(calls[i].first, input.size());
      if (i > 0) {
        EXPECT_GE(calls[i].first, calls[i - 1].first);
      }
    }
    EXPECT_EQ(calls.back().first, input.size());
  }
}

// What the level table promises: the default saves over greedy level 1, and
// level 9 saves at least as much as the default.
TEST(Levels, HigherLevelsAreNoLarger) {
  // Text and executable-like bytes, 300000 of each, so the ordering of levels must hold on both.
  const Bytes inputs[] = {MakeText(300000, 5), MakeExecutableLike(300000, 6)};
  for (const Bytes& input : inputs) {
    const size_t fastest = CompressToContainer(input.data(), input.size(), kFastestLevel).size();
    const size_t standard = CompressToContainer(input.data(), input.size(), kDefaultLevel).size();
    const size_t best = CompressToContainer(input.data(), input.size(), kBestLevel).size();
    EXPECT_LT(standard, fastest);
    EXPECT_LE(best, standard);
  }
}

}  // namespace
}  // namespace hzltest
