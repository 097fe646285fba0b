#pragma once
// Writes the LZH symbol stream: literals and matches coded with the adaptive
// model, run in lock step with the decoder's, and match positions with the
// fixed position code.
//
// The encoder keeps count of the bytes its symbols stand for, and refuses
// (std::logic_error) a match the decoder could not copy faithfully: a length
// outside MinMatch..MaxMatch, or a distance reaching past the window or into
// the cells above the initial spaces that nothing has written yet. A parser
// bug therefore ends in an exception rather than in a file that expands wrong.

#include <cstdint>
#include <vector>

#include "bit_writer.h"
#include "compress_streams.h"
#include "format/huffman_model.h"

class LzhEncoder {
 public:
  // The bytes go to `out` a piece at a time as they are complete.
  explicit LzhEncoder(CompressSink& out);

  void Literal(uint8_t byte);
  // `distance` is 1..RingSize back from the next output byte; length MinMatch..MaxMatch.
  void Match(int length, int distance);
  // Pads the last byte and hands over everything still held.
  void Finish() {
    bits_.Finish();
    Hand();
  }

  // The model as the next symbol will see it, for parsers that price choices.
  const HuffmanModel& Model() const { return model_; }
  // Bytes the symbols written so far expand to.
  int64_t Produced() const { return produced_; }

 private:
  // Bytes held before they go to the sink: few calls, little memory.
  static constexpr size_t kHandOver = size_t{64} << 10;
  void PutSymbol(int symbol);
  void Hand();

  CompressSink& out_;
  std::vector<uint8_t> pending_;
  BitWriter bits_;
  HuffmanModel model_;
  int64_t produced_ = 0;
};
