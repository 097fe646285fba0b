#include "lzh_decoder.h"

#include "bit_reader.h"
#include "decode_position.h"
#include "format/huffman_model.h"
#include "format/lzh_format.h"
#include "lzh_exceptions.h"
#include "lzh_fast_decoder.h"
#include "working_memory.h"

const char* const kLzhNoTablesMessage = "LZH : Cannot get memory for dictionary tables";
const char* const kLzhFreeTablesMessage = "LZH : Error freeing memory for dictionary tables";
const char* const kLzhTruncatedMessage = "LZH : Unexpected end of compressed data";

namespace {

LzhStreamUse g_lastUse;

// Everything one decoding works on, obtained in one block.
struct DictionaryTables {
  HuffmanModel model;
  uint8_t ring[RingSize];
};

using BitInput = BitReader<CallbackSource>;

// Holds the tables for one decoding. Release() reports whether the allocator
// took them back; the destructor only covers ways out that skipped it.
class TablesLease {
 public:
  TablesLease() {
    void* block = CurrentBlockAllocator().Allocate(sizeof(DictionaryTables));
    if (!block) throw ElzhException(kLzhNoTablesMessage);
    tables_ = static_cast<DictionaryTables*>(block);
  }
  ~TablesLease() {
    if (tables_) (void)CurrentBlockAllocator().Release(tables_);
  }
  TablesLease(const TablesLease&) = delete;
  TablesLease& operator=(const TablesLease&) = delete;

  DictionaryTables& operator*() const { return *tables_; }

  void Release() {
    DictionaryTables* tables = tables_;
    tables_ = nullptr;
    if (!CurrentBlockAllocator().Release(tables)) throw ElzhException(kLzhFreeTablesMessage);
  }

 private:
  DictionaryTables* tables_ = nullptr;
};

void Decode(DictionaryTables& t, BitInput& in, int32_t declaredSize, ByteSinkProc sink) {
  HuffmanStart(t.model);
  ResetWindow(t.ring);
  unsigned ringPos = InitialRingPos;
  int32_t produced = 0;

  auto emit = [&](uint8_t byte) {
    uint16_t taken = 0;
    sink(&byte, 1, taken);
    t.ring[ringPos] = byte;
    ringPos = (ringPos + 1) & RingMask;
    ++produced;
  };

  while (produced < declaredSize) {
    const int symbol = DecodeSymbol(t.model, [&in] { return in.Bit(); });
    if (symbol < 256) {
      emit(static_cast<uint8_t>(symbol));
      continue;
    }
    const unsigned position = DecodePosition(in);
    const unsigned start = (ringPos - position - 1) & RingMask;
    const int length = symbol - MatchSymbolBase;
    // A match never carries the output past the declared size.
    for (int k = 0; k < length && produced < declaredSize; ++k) {
      emit(t.ring[(start + static_cast<unsigned>(k)) & RingMask]);
    }
  }
}

}  // namespace

void LzhUnpack(int32_t declaredSize, ByteSourceProc source, ByteSinkProc sink) {
  g_lastUse = {};
  BitInput in(CallbackSource{source});
  TablesLease lease;
  LzhStreamUse use;
  try {
    DictionaryTables& tables = *lease;
    if (UsesBufferedFastPath(source, sink)) {
      use = DecodeBuffered(tables.model, tables.ring, declaredSize);  // the expander's own buffers, directly
    } else {
      Decode(tables, in, declaredSize, sink);
      use = in.Use();
    }
  } catch (...) {
    lease.Release();  // a failed release takes the place of what is on its way out
    throw;
  }
  lease.Release();
  g_lastUse = use;
}

LzhStreamUse LzhLastStreamUse() { return g_lastUse; }
