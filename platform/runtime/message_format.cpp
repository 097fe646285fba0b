#include "message_format.h"

namespace {

constexpr std::size_t kAddressDigits = 8;

// Divides value by ten in place and returns the remainder, on 32-bit halves
// in 16-bit steps: on a 32-bit processor a 64-bit division is a runtime call
// that the executables which print numbers would carry for this one use.
std::uint32_t DivideByTen(std::uint64_t& value) {
  constexpr std::uint32_t kTen = 10;
  const auto high = static_cast<std::uint32_t>(value >> 32);
  const auto low = static_cast<std::uint32_t>(value);
  // Each step's dividend is below ten times 2^16, so its quotient fits 16 bits.
  const std::uint32_t middle = (high % kTen) << 16 | low >> 16;
  const std::uint32_t bottom = (middle % kTen) << 16 | (low & 0xFFFFu);
  value = std::uint64_t{high / kTen} << 32 | (middle / kTen) << 16 | bottom / kTen;
  return bottom % kTen;
}

std::string DecimalDigits(std::uint64_t value) {
  // The most digits a 64-bit number has.
  char digits[20];
  char* first = digits + sizeof digits;
  do {
    *--first = static_cast<char>('0' + DivideByTen(value));
  } while (value != 0);
  return std::string(first, digits + sizeof digits);
}

}  // namespace

std::string HexDigits(std::uint64_t value, std::size_t minDigits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string reversed;
  do {
    reversed.push_back(kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  while (reversed.size() < minDigits) reversed.push_back('0');
  return std::string(reversed.rbegin(), reversed.rend());
}

std::string FillFormat(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string result;
  result.reserve(format.size() + 64);
  const FormatArg* next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      result.push_back(c);
      continue;
    }
    const char directive = format[i + 1];
    if (directive == '%') {
      result.push_back('%');
      ++i;
      continue;
    }
    if (directive != 's' && directive != 'p' && directive != 'X' && directive != 'u') {
      result.push_back(c);
      continue;
    }
    ++i;
    if (next == args.end()) continue;
    const FormatArg& arg = *next++;
    if (!arg.IsNumber()) {
      result.append(arg.Text());
    } else if (directive == 'p') {
      result += HexDigits(arg.Value(), kAddressDigits);
    } else if (directive == 'X') {
      result += HexDigits(arg.Value(), 1);
    } else {
      result += DecimalDigits(arg.Value());
    }
  }
  return result;
}
