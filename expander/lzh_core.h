#pragma once
// The LZH decoding core: one decoder object that owns the model, the prefix
// table, the window and the bit input of one decoding, reads the compressed
// bytes from an Input and writes the expanded bytes to an Output given as
// template parameters, and reports the outcome and the input it used as a
// value (LzhDecode). Everything that offers bytes to it or takes them from
// it is a pair of small policies: the byte callbacks, the file expander's
// buffers, a handle's blocks, memory.
//
// Input, every kind:
//   static constexpr bool kBlocks;
//   bool Fetch(uint8_t& byte);   one request for one byte; false: none left
// and with kBlocks, the block the requests are served from, so the decoder
// can read it directly where no request could reach the end of it:
//   const uint8_t* Block();      the block's first byte
//   int32_t Fill();              how many bytes the block holds, at most
//                                2^27 (the block reader counts its bits in
//                                32 bits)
//   uint32_t Taken();            how many of them requests have been served
//   void SetTaken(uint32_t n);   n bytes served (the decoder read them itself)
// Fetch moves on to a new block (and from there on Block, Fill and Taken say
// so) only when a request finds the block used up.
//
// Output, every kind:
//   static constexpr bool kBlocks;
// without kBlocks:
//   void Put(uint8_t byte);      one byte, at once
// with kBlocks, a block the decoder writes into directly:
//   uint8_t* Begin(); uint8_t* End();  the block
//   uint8_t* Start();            where this decoding's first byte goes
//   uint8_t* Overflow(uint8_t* next, uint8_t byte);  the block is full up to
//                                next == End(): hand it on, take `byte` as the
//                                first of the next one, return the place after
//   void Finish(uint8_t* next);  the decoding ends with the block filled to next
//
// An Input and an Output both with blocks get the block driver (a register
// of bits at a time, bytes stored in place); both without get the reference
// driver, one bit and one byte per step. Both run the same request pattern:
// the reader holds at most 16 bits and asks for one byte whenever 8 or fewer
// are left before a read, so a complete stream is asked for exactly one byte
// beyond its last.
//
// Failures: LzhDecode returns kNoTables, kFreeTables, kTruncated, or what an
// Input or Output ended the decoding with by throwing LzhStop. Any other
// exception from them passes through unchanged (after the tables are
// released, and the block positions brought up to date).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "adaptive_code.h"
#include "bit_reader.h"
#include "block_reader.h"
#include "decode_position.h"
#include "expand_result.h"
#include "format/huffman_model.h"
#include "format/lzh_format.h"
#include "working_memory.h"

namespace lzhcore {

// Everything one decoding works on, obtained in one block.
struct DictionaryTables {
  HuffmanModel model;
  uint8_t ring[RingSize];
};

// The tables of one decoding from the block allocator in force. Release()
// says whether the allocator took them back; the destructor only covers ways
// out that skipped it.
class TablesLease {
 public:
  TablesLease() : tables_(static_cast<DictionaryTables*>(CurrentBlockAllocator().Allocate(sizeof(DictionaryTables)))) {}
  ~TablesLease() {
    if (tables_) (void)CurrentBlockAllocator().Release(tables_);
  }
  TablesLease(const TablesLease&) = delete;
  TablesLease& operator=(const TablesLease&) = delete;

  bool Obtained() const { return tables_ != nullptr; }
  DictionaryTables& operator*() const { return *tables_; }
  bool Release() {
    DictionaryTables* tables = tables_;
    tables_ = nullptr;
    return CurrentBlockAllocator().Release(tables);
  }

 private:
  DictionaryTables* tables_;
};

// An Input's Fetch as the bit reader's source.
template <typename Input>
struct FetchFrom {
  Input* in;
  bool Fetch(uint8_t& byte) const { return in->Fetch(byte); }
};

// The block reader's register: the widest the processor shifts in one
// instruction. Loaded at a byte boundary and shifted by up to 7, it holds at
// least 8 * sizeof(BitWord) - 7 bits: 57 on a 64-bit processor, a whole
// symbol with its position code; 25 on a 32-bit one, a whole symbol code,
// after which the position code takes a fresh load.
using BitWord = std::conditional_t<sizeof(void*) >= 8, uint64_t, uint32_t>;
constexpr unsigned kBitWordBits = 8 * sizeof(BitWord);
constexpr bool kPositionNeedsReload = kBitWordBits - 7 < kMaxCodeLength + 14;
static_assert(kBitWordBits - 7 >= kMaxCodeLength, "a symbol's code fits one load");

// A symbol with its position code takes at most 21 + 14 bits, so with 16
// bytes of the block ahead a symbol neither reads past the block nor makes
// the reference reader ask for a byte beyond it.
constexpr int32_t kBlockMargin = 16;
static_assert(kMaxCodeLength + 14 + 16 <= 8 * kBlockMargin, "a symbol and the reader's 16 bits fit the margin");

// A match needs up to 60 bytes of room; copying 8 bytes at a time may write
// up to 7 more, which later bytes overwrite.
constexpr ptrdiff_t kMatchRoom = 64;

// The processors we build for store the low byte first; the stream's first
// byte is the word's highest.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the block reader swaps little-endian loads");
inline BitWord LoadBigEndianWord(const uint8_t* p) {
  BitWord word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (sizeof(BitWord) == 8) {
    return static_cast<BitWord>(__builtin_bswap64(word));
  } else {
    return static_cast<BitWord>(__builtin_bswap32(static_cast<uint32_t>(word)));
  }
}

// One look at the input block: the next 8 * sizeof(BitWord) - 7 bits or more
// of the stream from bit `bitPos` on. Offers the reference reader's reads
// (Bit, Bits8, Bits) and the prefix table's (Peek, Skip).
class BlockBits {
 public:
  BlockBits(const uint8_t* block, uint32_t bitPos) : word_(LoadBigEndianWord(block + bitPos / 8) << (bitPos % 8)) {}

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

// Where the block driver's output stands. The window is kept where the
// bytes are: the bytes of this decoding in the output block, and before them
// the ring, which gets the last 4096 bytes of the block just before the
// block is handed on. The byte produced as number t (from 0) belongs in ring
// cell (InitialRingPos + t) AND 4095, the cell the reference driver stores
// it in; until a block is handed on the ring holds what the reference ring
// held when the block began, so a match reaching back past the start of the
// block reads the ring just as the reference does.
struct OutputPlace {
  uint8_t* next;
  uint8_t* blockEnd;
  uint8_t* blockStart;  // the first byte of this decoding in the block
  uint8_t* ring;
  int32_t produced;

  // How many bytes further on than `next` a symbol may still start in the
  // hot loop, or negative if none: while the block has room for a whole
  // match and the declared size is a whole match or more away, no byte
  // needs the Output's Overflow and no match needs cutting.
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

// One decoding. Run() decodes until the declared size is reached; it throws
// LzhStop or whatever the Input and Output throw, and leaves the block
// positions of both up to date on every way out.
template <typename Input, typename Output>
class Decoder {
  static_assert(Input::kBlocks == Output::kBlocks, "blocks on both sides or on neither");
  static constexpr bool kBlocks = Input::kBlocks;

 public:
  Decoder(DictionaryTables& tables, Input& in, Output& out, int32_t declaredSize)
      : model_(tables.model), ring_(tables.ring), code_(tables.model), out_(out), declared_(declaredSize),
        reader_(MakeReader(in)) {}

  void Run() {
    HuffmanStart(model_);
    ResetWindow(ring_);
    if constexpr (kBlocks) {
      place_.next = out_.Start();
      place_.blockEnd = out_.End();
      place_.blockStart = place_.next;
      place_.ring = ring_;
      place_.produced = 0;
      try {
        RunBlocks();
      } catch (...) {
        Sync();
        throw;
      }
      Sync();
    } else {
      RunReference();
    }
  }

  LzhStreamUse Use() const { return reader_.Use(); }

 private:
  // ---- The reference driver: one bit and one byte per step. ----

  void RunReference() {
    unsigned ringPos = InitialRingPos;
    int32_t produced = 0;
    auto emit = [&](uint8_t byte) {
      out_.Put(byte);
      ring_[ringPos] = byte;
      ringPos = (ringPos + 1) & RingMask;
      ++produced;
    };
    while (produced < declared_) {
      const int symbol = DecodeSymbol(model_, [this] { return reader_.Bit(); });
      if (symbol < 256) {
        emit(static_cast<uint8_t>(symbol));
        continue;
      }
      const unsigned position = DecodePosition(reader_);
      const unsigned start = (ringPos - position - 1) & RingMask;
      const int length = symbol - MatchSymbolBase;
      // A match never carries the output past the declared size.
      for (int k = 0; k < length && produced < declared_; ++k) emit(ring_[(start + static_cast<unsigned>(k)) & RingMask]);
    }
  }

  // ---- The block driver. ----
  //
  // Input. The position is the reader's (block_reader.h): a bit of the input
  // block. While enough of the block is left, no request of the reference
  // reader could reach its end, so the block is read directly, a register of
  // bits at a time, and the requests are only counted afterwards. Near the
  // block's end the reader reads as the reference reader does and asks the
  // Input for the next block at the same request: the move to the next
  // block (and its failure), the missing bytes at the end of the data and
  // the truncation come up exactly where the reference driver meets them.
  //
  // Output. Bytes go straight into the output block; the one byte that
  // arrives at a full block goes through Overflow.

  void RunBlocks() {
    while (place_.produced < declared_) {
      if (MarginLeft()) {
        if (place_.InBlockRoom(declared_) >= 0) {
          RunInBlock();
          continue;
        }
        BlockBits bits(reader_.Block(), reader_.Pos());
        AdaptiveCode::Path path;
        const unsigned symbol = code_.WalkByPrefix(bits, path);
        code_.Count(symbol, path);
        uint32_t bitPos = reader_.Pos() + bits.Used();
        const unsigned position = symbol < 256 ? 0 : DecodeBlockPosition(reader_.Block(), bits, bitPos);
        reader_.ReadTo(bitPos);
        Emit(symbol, position);
        continue;
      }
      const unsigned symbol = code_.Decode(reader_);
      const unsigned position = symbol < 256 ? 0 : DecodePosition(reader_);
      Emit(symbol, position);
    }
  }

  // Leaves the Input's and the Output's positions as the reference driver
  // would.
  void Sync() {
    reader_.Sync();
    out_.Finish(place_.next);
  }

  // Whether the block reader can read the next symbol from the block: the
  // position lies in it, and the block has the margin left after it.
  bool MarginLeft() const {
    return reader_.InBlock() && static_cast<int64_t>(reader_.Pos() / 8) + kBlockMargin <= int64_t{reader_.Fill()};
  }

  // A byte for the Output. The one that finds the block full goes through
  // Overflow, which hands the block on and then holds the byte.
  void Put(uint8_t byte) {
    if (place_.next < place_.blockEnd) {
      *place_.next++ = byte;
    } else {
      place_.KeepTailInRing();
      reader_.Sync();
      place_.next = out_.Overflow(place_.next, byte);
      place_.blockStart = out_.Begin();
      place_.blockEnd = out_.End();
    }
    ++place_.produced;
  }

  void Emit(unsigned symbol, unsigned position) {
    if (symbol < 256) {
      Put(static_cast<uint8_t>(symbol));
      return;
    }
    // `length` bytes from `distance` places back, each read after the one
    // before it was stored, so a match that overlaps its own output repeats
    // it; cut where the output reaches the declared size.
    const unsigned distance = position + 1;
    unsigned length = symbol - MatchSymbolBase;
    const auto left = static_cast<unsigned>(declared_ - place_.produced);
    if (length > left) length = left;
    for (unsigned k = 0; k < length; ++k) Put(place_.Back(distance));
  }

  // The hot loop: symbols while the input block has the margin and the
  // output block room for a whole match before both its end and the
  // declared size. Nothing in it calls out or can throw, so it works on
  // local copies (stores through byte pointers would otherwise make the
  // compiler reload every member after each byte), and it counts only the
  // output pointer: two limits, one per block, are all it compares, which
  // keeps its values in the registers of a 32-bit processor. A symbol's
  // bytes are stored before its update of the model: nothing outside sees
  // the model, and so the bytes do not wait for the update's branches.
  void RunInBlock() {
    AdaptiveCode& code = code_;
    const uint8_t* const block = reader_.Block();
    // bitPos < bitEnd is MarginLeft(), which held on entry.
    const auto bitEnd = static_cast<uint32_t>(8 * (reader_.Fill() - kBlockMargin + 1));
    uint32_t bitPos = reader_.Pos();
    const uint8_t* const blockStart = place_.blockStart;
    uint8_t* const start = place_.next;
    uint8_t* const last = start + place_.InBlockRoom(declared_);  // InBlockRoom() >= 0 held on entry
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
          next = OutputPlace::CopyWithinBlock(next, distance, length);
        } else {
          next = CopyFromRing(start, next, distance, length);
        }
      }
      code.Count(symbol, path);
    } while (next <= last && bitPos < bitEnd);
    reader_.ReadTo(bitPos);
    place_.produced += static_cast<int32_t>(next - start);
    place_.next = next;
  }

  // A match of the hot loop, which has put the bytes from `start` to `next`
  // in the block since place_ was last brought up to date, that reaches back
  // past the start of the block into the ring: rare, so kept out of its way.
  [[gnu::noinline]] uint8_t* CopyFromRing(uint8_t* start, uint8_t* next, unsigned distance, unsigned length) {
    OutputPlace out = place_;
    out.produced += static_cast<int32_t>(next - start);
    out.next = next;
    for (unsigned k = 0; k < length; ++k) out.PutInBlock(out.Back(distance));
    return out.next;
  }

  // The bit input: over blocks the reader that holds the position in the
  // block, else the reference reader over the Input's requests.
  using Reader = std::conditional_t<kBlocks, BlockReader<Input>, BitReader<FetchFrom<Input>>>;
  static Reader MakeReader(Input& in) {
    if constexpr (kBlocks) {
      return Reader(in);
    } else {
      return Reader(FetchFrom<Input>{&in});
    }
  }

  HuffmanModel& model_;
  uint8_t* const ring_;
  AdaptiveCode code_;
  Output& out_;
  const int32_t declared_;
  Reader reader_;
  OutputPlace place_{};
};

}  // namespace lzhcore

// Decodes the stream `in` offers into `out` until `declaredSize` bytes are
// produced (none for 0 or less, and then `in` is never asked). The tables
// are obtained first and released on every way out; a release that fails
// replaces the outcome with kFreeTables, even that of an exception on its
// way out. The output never runs past the declared size.
template <typename Input, typename Output>
LzhResult LzhDecode(int32_t declaredSize, Input& in, Output& out) {
  lzhcore::TablesLease lease;
  if (!lease.Obtained()) return {ExpandError::kNoTables, {}};
  LzhResult result;
  try {
    lzhcore::Decoder<Input, Output> decoder(*lease, in, out, declaredSize);
    decoder.Run();
    result.use = decoder.Use();
  } catch (const LzhStop& stop) {
    result.error = stop.error;
  } catch (...) {
    if (!lease.Release()) return {ExpandError::kFreeTables, {}};
    throw;
  }
  if (!lease.Release()) return {ExpandError::kFreeTables, {}};
  return result;
}
