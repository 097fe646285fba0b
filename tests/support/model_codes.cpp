/*
 * Converts between the adaptive model's codes and strings of '0'/'1' characters, walking the model
 * over the characters or printing a symbol's current code, most significant bit first.
 */
#include "support/model_codes.h"

namespace hzltest {

int DecodeFromBits(HuffmanModel& model, const std::string& bits, size_t& used) {
  used = 0;
  bool overran = false;
  const int symbol = DecodeSymbol(model, [&]() -> unsigned {
    if (used >= bits.size()) {
      overran = true;
      // Past the end the walk is fed zeros so it can finish; the flag records that it happened.
      return 0;
    }
    return bits[used++] == '1' ? 1u : 0u;
  });
  if (overran) used = bits.size() + 1;  // the walk wanted more bits than given
  return symbol;
}

std::string CodeString(const HuffmanModel& model, int symbol) {
  const SymbolCode code = CodeOf(model, symbol);
  std::string out;
  for (int i = code.length - 1; i >= 0; --i) out.push_back(((code.bits >> i) & 1u) ? '1' : '0');
  return out;
}

}  // namespace hzltest
