/*
 * Packs bits most significant first into a growing byte vector; Literal and Match encode through a
 * private adaptive model, and Container wraps a finished stream in a four-byte magic and a
 * little-endian size.
 */
#include "support/stream_writer.h"

#include <stdexcept>

#include "format/lzh_format.h"

namespace hzltest {

StreamWriter::StreamWriter() { HuffmanStart(model_); }

void StreamWriter::Bits(uint32_t bits, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    // A zero byte starts at each multiple of eight bits, so only ones are set; Bits(0b101, 3) on
    // an empty writer gives 0xA0.
    if ((bits >> i) & 1u) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (0x80u >> (bitCount_ % 8)));
    ++bitCount_;
  }
}

void StreamWriter::Symbol(int symbol) {
  const SymbolCode code = CodeOf(model_, symbol);
  // Coded with the model as it stood before this symbol; the update follows.
  Bits(code.bits, code.length);
  HuffmanUpdate(model_, symbol);
}

void StreamWriter::Literal(uint8_t byte) { Symbol(byte); }

void StreamWriter::Match(int length, int position) {
  if (length < MinMatch || length > MaxMatch || position < 0 || position >= RingSize)
    throw std::invalid_argument("match out of range");
  Symbol(length + MatchSymbolBase);
  const int high = position >> 6;
  Bits(kPositionTables.codeOf[static_cast<size_t>(high)], kPositionTables.lengthOf[static_cast<size_t>(high)]);
  Bits(static_cast<uint32_t>(position & 63), 6);
}

Bytes StreamWriter::Finish() const { return bytes_; }

Bytes Container(int32_t declaredSize, const Bytes& stream) {
  const auto size = static_cast<uint32_t>(declaredSize);
  Bytes out = {0x21, 0x48, 0x5A, 0x4C};
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(size >> shift));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace hzltest
