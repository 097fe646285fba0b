#include "lzh_fast_decoder.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "adaptive_code.h"
#include "bit_reader.h"
#include "buffered_io.h"
#include "decode_position.h"
#include "file_expander.h"
#include "format/lzh_format.h"
#include "lzh_decoder.h"

// How the buffered loop stays indistinguishable from the reference loop.
//
// Input. The reference reader holds at most 16 bits and asks the source for
// one byte before a read whenever 8 or fewer are left; only a request that
// finds the input block used up reaches the file. Between two symbols (every
// symbol and position code ends with a one-bit read) it therefore holds 8 to
// 15 bits and has asked for exactly 1 + ceil(C / 8) bytes of the block, C
// being the bits of the block used so far. While enough of the block is left
// ("in block"), no request of the reference could reach the file, so we look
// at the block directly, a register of bits at a time, and only count C.
// Before the first symbol and near the block's end we switch to a replica of the
// reference reader that asks BufferedRead for every byte: the file read (or
// its error), the zero bytes at the end of the data and the truncation error
// come up at exactly the request where the reference meets them.
//
// Output. Bytes go straight into the output block; the one byte that arrives
// at a full block goes through BufferedWrite, which writes the block exactly
// as it does for the reference loop.
//
// Cursors. ReadCursor and WriteCursor are brought up to date before every
// call of BufferedRead or BufferedWrite, at the end, and when an exception
// passes.

namespace {

bool g_fastPathEnabled = true;

// A symbol with its position code takes at most 21 + 14 bits, so with 16
// bytes of the block ahead a symbol neither reads past the block nor makes
// the reference reader ask for a byte beyond it.
constexpr int32_t kBlockMargin = 16;
static_assert(kMaxCodeLength + 14 + 16 <= 8 * kBlockMargin, "a symbol and the reader's 16 bits fit the margin");

// The register the block reader keeps its bits in: the widest the processor
// shifts in one instruction. Loaded at a byte boundary and shifted by up to 7,
// it holds at least 8 * sizeof(BitWord) - 7 bits: 57 on a 64-bit processor,
// a whole symbol with its position code; 25 on a 32-bit one, a whole symbol
// code, after which the position code takes a fresh load.
using BitWord = std::conditional_t<sizeof(void*) >= 8, uint64_t, uint32_t>;
constexpr unsigned kBitWordBits = 8 * sizeof(BitWord);
constexpr bool kPositionNeedsReload = kBitWordBits - 7 < kMaxCodeLength + 14;
static_assert(kBitWordBits - 7 >= kMaxCodeLength, "a symbol's code fits one load");

// The processors we build for store the low byte first; the stream's first
// byte is the word's highest.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the block reader swaps little-endian loads");
BitWord ByteSwap(BitWord v) {
  if constexpr (sizeof(BitWord) == 8) {
    return static_cast<BitWord>(__builtin_bswap64(v));
  } else {
    return static_cast<BitWord>(__builtin_bswap32(static_cast<uint32_t>(v)));
  }
}

BitWord LoadBigEndianWord(const uint8_t* p) {
  BitWord word;
  std::memcpy(&word, p, sizeof word);
  return ByteSwap(word);
}

// ---------------------------------------------------------------------------
// Bit sources. Both offer the reference reader's reads: Bit, Bits8 and
// Bits(n).

// The reference reader itself, over BufferedRead (exact_ below).
using ExactBits = BitReader<CallbackSource>;

// One look at the input block: the next 8 * sizeof(BitWord) - 7 bits or more
// of the stream from bit `bitPos` on.
class BlockBits {
 public:
  BlockBits(const uint8_t* block, uint32_t bitPos)
      : word_(LoadBigEndianWord(block + bitPos / 8) << (bitPos % 8)) {}

  unsigned Peek(unsigned n) const { return static_cast<unsigned>(word_ >> (kBitWordBits - n)); }
  void Skip(unsigned n) {
    word_ <<= n;
    used_ += n;
  }
  unsigned Bit() { return Bits(1); }
  unsigned Bits8() { return Bits(8); }
  unsigned Bits(unsigned n) {
    const unsigned bits = Peek(n);
    Skip(n);
    return bits;
  }
  uint32_t Used() const { return used_; }

 private:
  BitWord word_;
  uint32_t used_ = 0;
};

// The position code of a match whose symbol code ended at bit `bitPos` of
// the block, read with `bits` when it still holds enough; adds the bits it
// took to bitPos.
[[gnu::always_inline]] inline unsigned DecodeBlockPosition(const uint8_t* block, BlockBits& bits, uint32_t& bitPos) {
  if constexpr (kPositionNeedsReload) {
    BlockBits fresh(block, bitPos);
    const unsigned position = DecodePosition(fresh);
    bitPos += fresh.Used();
    return position;
  } else {
    const uint32_t before = bits.Used();
    const unsigned position = DecodePosition(bits);
    bitPos += bits.Used() - before;
    return position;
  }
}

// ---------------------------------------------------------------------------
// Output: the output block and the window.
//
// The window is kept where the bytes are: the bytes of this decoding in the
// output block, and before them the ring, which gets the last 4096 bytes of
// the block just before the block is written out. The byte produced as number
// t (from 0) belongs in ring cell (InitialRingPos + t) AND 4095, the cell the
// reference loop stores it in; until a block is written the ring holds what
// the reference ring held when the block began, so a match reaching back past
// the start of the block reads the ring just as the reference does.

// A match needs up to 60 bytes of room; copying 8 bytes at a time may write
// up to 7 more, which later bytes overwrite.
constexpr ptrdiff_t kMatchRoom = 64;

struct Output {
  uint8_t* next;        // ExpanderOutputBuffer + WriteCursor - 1
  uint8_t* blockEnd;    // ExpanderOutputBuffer + IoBlockSize
  uint8_t* blockStart;  // the first byte of this decoding in the block
  uint8_t* ring;
  int32_t produced;

  // How many bytes further on than `next` a symbol may still start in the
  // hot loop, or negative if none: while the block has room for a whole
  // match and the declared size is a whole match or more away, no byte
  // needs BufferedWrite and no match needs cutting.
  ptrdiff_t InBlockRoom(int32_t limit) const {
    const ptrdiff_t room = blockEnd - next - kMatchRoom;
    const ptrdiff_t beforeLimit = static_cast<ptrdiff_t>(limit) - produced - MaxMatch;
    return room < beforeLimit ? room : beforeLimit;
  }

  // The byte `distance` (1..4096) places back.
  uint8_t Back(unsigned distance) const {
    if (next - blockStart >= static_cast<ptrdiff_t>(distance)) return *(next - distance);
    return ring[(static_cast<unsigned>(InitialRingPos + produced) - distance) & RingMask];
  }

  // A byte for the sink. The one that finds the block full goes to
  // BufferedWrite, which writes the block and then holds the byte.
  void Put(uint8_t byte) {
    if (next < blockEnd) {
      *next++ = byte;
    } else {
      KeepTailInRing();
      WriteCursor = static_cast<uint16_t>(next - ExpanderOutputBuffer + 1);
      uint16_t taken = 0;
      BufferedWrite(&byte, 1, taken);
      blockStart = ExpanderOutputBuffer;
      next = ExpanderOutputBuffer + (WriteCursor - 1);
    }
    ++produced;
  }

  // `length` bytes from `distance` places back, each read after the one
  // before it was stored, so a match that overlaps its own output repeats it;
  // cut where the output reaches `limit`.
  void CopyMatch(unsigned distance, unsigned length, int32_t limit) {
    length = Cut(length, limit);
    for (unsigned k = 0; k < length; ++k) Put(Back(distance));
  }

  // A byte when InBlockRoom() >= 0 held before the symbol.
  void PutInBlock(uint8_t byte) {
    *next++ = byte;
    ++produced;
  }

  // `length` bytes from `distance` places back, all of them in the block
  // (distance <= at - blockStart), to `at` when InBlockRoom() >= 0 held
  // before the symbol. Returns the place after them.
  [[gnu::always_inline]] static uint8_t* CopyWithinBlock(uint8_t* at, unsigned distance, unsigned length) {
    const uint8_t* from = at - distance;
    if (distance >= 8) {
      // Each 8-byte piece reads only bytes stored before it.
      for (unsigned k = 0; k < length; k += 8) std::memcpy(at + k, from + k, 8);
    } else {
      for (unsigned k = 0; k < length; ++k) at[k] = from[k];
    }
    return at + length;
  }

 private:
  unsigned Cut(unsigned length, int32_t limit) const {
    const auto left = static_cast<unsigned>(limit - produced);
    return length < left ? length : left;
  }

  // Copies the last bytes of the block (up to 4096) into their ring cells.
  void KeepTailInRing() {
    const auto held = static_cast<unsigned>(next - blockStart);
    const unsigned count = held < RingSize ? held : RingSize;
    const unsigned cell = (static_cast<unsigned>(InitialRingPos + produced) - count) & RingMask;
    const uint8_t* from = next - count;
    const unsigned first = count < RingSize - cell ? count : RingSize - cell;
    std::memcpy(ring + cell, from, first);
    std::memcpy(ring, from + first, count - first);
  }
};

// ---------------------------------------------------------------------------

class BufferedDecoder {
 public:
  BufferedDecoder(HuffmanModel& model, uint8_t* ring, int32_t declaredSize)
      : code_(model), declared_(declaredSize) {
    out_.next = ExpanderOutputBuffer + (WriteCursor - 1);
    out_.blockEnd = ExpanderOutputBuffer + IoBlockSize;
    out_.blockStart = out_.next;
    out_.ring = ring;
    out_.produced = 0;
  }

  void Run() {
    while (out_.produced < declared_) {
      if (inBlock_ && MarginLeft()) {
        if (out_.InBlockRoom(declared_) >= 0) {
          RunInBlock();
          continue;
        }
        BlockBits bits(ExpanderInputBuffer, bitPos_);
        AdaptiveCode::Path path;
        const unsigned symbol = code_.WalkByPrefix(bits, path);
        code_.Count(symbol, path);
        bitPos_ += bits.Used();
        const unsigned position = symbol < 256 ? 0 : DecodeBlockPosition(ExpanderInputBuffer, bits, bitPos_);
        Emit(symbol, position);
        continue;
      }
      if (inBlock_) HandBack();
      const unsigned symbol = code_.Decode(exact_);
      const unsigned position = symbol < 256 ? 0 : DecodePosition(exact_);
      Emit(symbol, position);
      inBlock_ = TakeOver();
    }
  }

  // Leaves ReadCursor, WriteCursor and the reader's counts as the reference
  // loop would.
  void SyncCursors() {
    if (inBlock_) HandBack();
    WriteCursor = static_cast<uint16_t>(out_.next - ExpanderOutputBuffer + 1);
  }

  LzhStreamUse Use() const { return exact_.Use(); }

 private:
  // Between symbols: whether the block reader can take over, and if so from
  // where (bitPos_). It can once the reader has started, every bit it holds
  // came from a delivered byte of the block as it is now, and the block has
  // the margin left.
  bool TakeOver() {
    const unsigned held = exact_.HeldDeliveredBits();
    const int32_t pos = 8 * (int32_t{ReadCursor} - 1) - static_cast<int32_t>(held);
    if (held == 0 || pos < 0) return false;
    bitPos_ = static_cast<uint32_t>(pos);
    takenAtAsked_ = ReadCursor - 1u;
    return MarginLeft();
  }

  // Between symbols: gives the reading back to exact_ after bitPos_ bits of
  // the block, in the state the reference reader would have reached there.
  // It would have asked for 1 + ceil(bitPos_ / 8) bytes of the block, each
  // delivered, and so hold 8 to 15 bits.
  void HandBack() {
    const uint8_t* const block = ExpanderInputBuffer;
    const uint32_t asked = 1 + (bitPos_ + 7) / 8;
    const unsigned count = 8 * asked - bitPos_;
    const uint32_t first = bitPos_ / 8;
    const unsigned second = first + 1 < asked ? block[first + 1] : 0u;
    const auto held = static_cast<uint16_t>(((unsigned{block[first]} << 8) | second) << (bitPos_ % 8));
    exact_.CatchUp(held, count, asked - takenAtAsked_);
    ReadCursor = static_cast<uint16_t>(asked + 1);
    inBlock_ = false;
  }

  bool MarginLeft() const { return static_cast<int32_t>(bitPos_ / 8) + kBlockMargin <= ReadFill; }

  void Emit(unsigned symbol, unsigned position) {
    if (symbol < 256) out_.Put(static_cast<uint8_t>(symbol));
    else out_.CopyMatch(position + 1, symbol - MatchSymbolBase, declared_);
  }

  // The hot loop: symbols while the input block has the margin and the output
  // block room for a whole match before both its end and the declared size.
  // Nothing in it calls out or can throw, so it works on local copies (stores
  // through byte pointers would otherwise make the compiler reload every
  // member after each byte), and it counts only the output pointer: two
  // limits, one per block, are all it compares, which keeps its values in the
  // registers of a 32-bit processor. A symbol's bytes are stored before its
  // update of the model: nothing outside sees the model, and so the bytes do
  // not wait for the update's branches.
  void RunInBlock() {
    AdaptiveCode& code = code_;
    const uint8_t* const block = ExpanderInputBuffer;
    // bitPos < bitEnd is MarginLeft(), which held on entry.
    const auto bitEnd = static_cast<uint32_t>(8 * (ReadFill - kBlockMargin + 1));
    uint32_t bitPos = bitPos_;
    const uint8_t* const blockStart = out_.blockStart;
    uint8_t* const start = out_.next;
    uint8_t* const last = start + out_.InBlockRoom(declared_);  // InBlockRoom() >= 0 held on entry
    uint8_t* next = start;
    do {
      BlockBits bits(block, bitPos);
      AdaptiveCode::Path path;
      const unsigned symbol = code.WalkByPrefix(bits, path);
      bitPos += bits.Used();
      if (symbol < 256) {
        *next++ = static_cast<uint8_t>(symbol);
      } else {
        const unsigned distance = DecodeBlockPosition(block, bits, bitPos) + 1;
        const unsigned length = symbol - MatchSymbolBase;
        if (next - blockStart >= static_cast<ptrdiff_t>(distance)) {
          next = Output::CopyWithinBlock(next, distance, length);
        } else {
          next = CopyFromRing(start, next, distance, length);
        }
      }
      code.Count(symbol, path);
    } while (next <= last && bitPos < bitEnd);
    bitPos_ = bitPos;
    out_.produced += static_cast<int32_t>(next - start);
    out_.next = next;
  }

  // A match of the hot loop, which has put the bytes from `start` to `next`
  // in the block since out_ was last brought up to date, that reaches back
  // past the start of the block into the ring: rare, so kept out of its way.
  [[gnu::noinline]] uint8_t* CopyFromRing(uint8_t* start, uint8_t* next, unsigned distance, unsigned length) {
    Output out = out_;
    out.produced += static_cast<int32_t>(next - start);
    out.next = next;
    for (unsigned k = 0; k < length; ++k) out.PutInBlock(out.Back(distance));
    return out.next;
  }

  AdaptiveCode code_;
  const int32_t declared_;
  Output out_{};
  ExactBits exact_{CallbackSource{BufferedRead}};
  bool inBlock_ = false;  // reading the block directly; else through exact_
  uint32_t bitPos_ = 0;   // in block: bits of the input block used
  uint32_t takenAtAsked_ = 0;  // bytes of the block asked for when the block reader last took over
};

}  // namespace

bool UsesBufferedFastPath(ByteSourceProc source, ByteSinkProc sink) {
  return g_fastPathEnabled && source == BufferedRead && sink == BufferedWrite;
}

LzhStreamUse DecodeBuffered(HuffmanModel& model, uint8_t* ring, int32_t declaredSize) {
  HuffmanStart(model);
  ResetWindow(ring);
  BufferedDecoder decoder(model, ring, declaredSize);
  try {
    decoder.Run();
  } catch (...) {
    decoder.SyncCursors();
    throw;
  }
  decoder.SyncCursors();
  return decoder.Use();
}

void SetBufferedFastPathEnabled(bool enabled) { g_fastPathEnabled = enabled; }
