/*
 * Builds index key bytes whose unsigned byte order matches the order of the values, for Long and
 * for General-order Text. A constexpr table gives each supported ASCII character one primary code,
 * with upper and lower case sharing it. encodeGeneralTextKey maps text through that table, while
 * encodeLongKey needs no table.
 */
#include "platform/jet/format/index_key_encoder.h"

#include <array>
#include <cstdio>
#include <string>

#include "platform/jet/format/format.h"

namespace kov::jet {
namespace {

// Primary codes of the General (legacy) sort order for printable ASCII;
// 0 marks characters that take more than one code or extra bytes.
constexpr std::array<std::uint8_t, 128> makeGeneralCodes() {
  // Entries left zero mark characters with no supported code, and encodeGeneralTextKey rejects
  // them.
  std::array<std::uint8_t, 128> c{};
  c[' '] = 0x07; c['!'] = 0x09; c['"'] = 0x0A; c['#'] = 0x0C; c['$'] = 0x0E;
  c['%'] = 0x10; c['&'] = 0x12; c['('] = 0x14; c[')'] = 0x16; c['*'] = 0x18;
  c[','] = 0x1A; c['.'] = 0x1C; c['/'] = 0x1E; c[':'] = 0x20; c[';'] = 0x22;
  c['?'] = 0x24; c['@'] = 0x26; c['['] = 0x27; c['\\'] = 0x29; c[']'] = 0x2A;
  c['+'] = 0x2C; c['<'] = 0x2E; c['='] = 0x30; c['>'] = 0x32;
  constexpr std::uint8_t digits[10] = {0x36, 0x38, 0x3A, 0x3C, 0x3E,
                                       0x40, 0x42, 0x44, 0x46, 0x48};
  for (int d = 0; d < 10; ++d) c['0' + d] = digits[d];
  constexpr std::uint8_t letters[26] = {0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59,
                                        0x5B, 0x5C, 0x5E, 0x60, 0x62, 0x64, 0x66, 0x68, 0x69,
                                        0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x78};
  for (int l = 0; l < 26; ++l) {
    c['A' + l] = letters[l];
    c['a' + l] = letters[l];
  }
  return c;
}
constexpr auto kGeneralCodes = makeGeneralCodes();

}  // namespace

std::vector<std::uint8_t> encodeLongKey(std::int32_t value) {
  // Flipping the sign bit makes signed order match unsigned byte order: -1 becomes 7F FF FF FF and
  // 0 becomes 80 00 00 00, so negatives sort first.
  const auto v = static_cast<std::uint32_t>(value) ^ 0x80000000u;
  return {writer::kKeyAscendingValue, static_cast<std::uint8_t>(v >> 24),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

Result<std::vector<std::uint8_t>> encodeGeneralTextKey(std::u16string_view text) {
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  // Trailing spaces were dropped above, so "Ab" and "Ab  " give the same key. The reserve counts
  // the flag byte and two end bytes, so "Ab" yields 5 bytes.
  std::vector<std::uint8_t> key;
  key.reserve(text.size() + 3);
  key.push_back(writer::kKeyAscendingValue);
  for (char16_t ch : text) {
    // Any unit at or above 128 falls outside the table and gets code 0.
    const std::uint8_t code = ch < kGeneralCodes.size() ? kGeneralCodes[ch] : 0;
    if (code == 0) {
      char hex[8];
      // Four hex digits cover every char16_t and fit the 8-byte buffer with its terminator.
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(ch));
      return Error(ErrorCode::kNotSupported,
                           std::string("Carácter sin código de ordenación conocido: U+") + hex);
    }
    key.push_back(code);
  }
  key.push_back(writer::kJet4TextKeyPrimaryEnd);
  key.push_back(writer::kJet4TextKeyEnd);
  return key;
}

}  // namespace kov::jet
