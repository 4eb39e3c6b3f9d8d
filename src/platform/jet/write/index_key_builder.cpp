/*
 * Builds the sort keys of index entries from stored column values. Each column adds a flag byte
 * and then bytes arranged so that comparing keys as unsigned bytes orders the values. Integers and
 * floating values are written big-endian with their sign adjusted, and text goes through a General
 * sort encoder. A descending column's bytes are inverted once built.
 */
#include "platform/jet/write/index_key_builder.h"

#include <array>
#include <cstring>

#include "platform/jet/format/index_key_encoder.h"
#include "platform/jet/format/text.h"
#include "platform/jet/format/utf16.h"

namespace kov::jet {
namespace {

Error unsupported(const std::string& what) {
  return Error(ErrorCode::kNotSupported,
                       "No se sabe construir la clave de índice de " + what);
}

// Jet 3 General codes of printable ASCII; 0 where unknown.
constexpr std::array<std::uint8_t, 128> makeJet3Codes() {
  std::array<std::uint8_t, 128> c{};
  c[' '] = 0x11;
  const char punctuation[] = "!\"#$%&'()*+,-./";
  for (int i = 0; punctuation[i]; ++i) c[static_cast<unsigned char>(punctuation[i])] = 0x12 + i;
  const char more[] = ":;<=>?@";
  for (int i = 0; more[i]; ++i) c[static_cast<unsigned char>(more[i])] = 0x21 + i;
  const char brackets[] = "[\\]^_`";
  for (int i = 0; brackets[i]; ++i) c[static_cast<unsigned char>(brackets[i])] = 0x28 + i;
  const char braces[] = "{|}~";
  for (int i = 0; braces[i]; ++i) c[static_cast<unsigned char>(braces[i])] = 0x2E + i;
  for (int d = 0; d < 10; ++d) c['0' + d] = 0x56 + d;
  constexpr std::uint8_t letters[26] = {0x60, 0x61, 0x62, 0x64, 0x66, 0x67, 0x68, 0x69, 0x6A,
                                        0x6B, 0x6C, 0x6D, 0x6F, 0x70, 0x72, 0x73, 0x74, 0x75,
                                        0x76, 0x77, 0x78, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E};
  for (int l = 0; l < 26; ++l) {
    c['A' + l] = letters[l];
    c['a' + l] = letters[l];
  }
  return c;
}
// Built at compile time; any character the table leaves at 0 makes encodeJet3GeneralTextKey fail.
constexpr auto kJet3Codes = makeJet3Codes();

// Stored values are little-endian, and keys compare from the most significant byte first, so the
// bytes are reversed.
void appendBigEndian(std::vector<std::uint8_t>& out, Bytes littleEndian) {
  for (std::size_t i = littleEndian.size(); i-- > 0;) out.push_back(littleEndian[i]);
}

}  // namespace

Result<std::vector<std::uint8_t>> encodeJet3GeneralTextKey(Bytes text) {
  while (!text.empty() && text.back() == ' ') text = text.first(text.size() - 1);
  std::vector<std::uint8_t> key;
  key.reserve(text.size() + 2);
  key.push_back(writer::kKeyAscendingValue);
  for (std::uint8_t ch : text) {
    // Bytes of 128 and above, and any character the table leaves at 0, are refused.
    const std::uint8_t code = ch < kJet3Codes.size() ? kJet3Codes[ch] : 0;
    if (code == 0) return unsupported("un texto con caracteres fuera de ASCII");
    key.push_back(code);
  }
  key.push_back(writer::kJet4TextKeyEnd);
  return key;
}

Status appendKeyColumn(JetVersion version, const TableColumn& column, const ColumnValue& value,
                       bool ascending, std::vector<std::uint8_t>& key) {
  const std::size_t start = key.size();
  if (column.type == column_type::kBoolean) {
    // Never null: the value is `present`; Yes sorts before No.
    key.push_back(writer::kKeyAscendingValue);
    key.push_back(value.present ? 0x00 : 0xFF);
  } else if (!value.present) {
    // A null is the flag byte alone. The early return keeps the descending inversion below from
    // touching it.
    key.push_back(ascending ? writer::kKeyAscendingNull : 0xFF);
    return Status::OK();
  } else {
    key.push_back(writer::kKeyAscendingValue);
  }
  const Bytes v = value.bytes;
  switch (column.type) {
    case column_type::kBoolean:
      break;
    case column_type::kByte:
      if (v.size() != 1) return unsupported(column.name);
      key.push_back(v[0]);
      break;
    case column_type::kInteger:
    case column_type::kLong:
    case column_type::kCurrency: {
      if (v.empty()) return unsupported(column.name);
      const std::size_t at = key.size();
      appendBigEndian(key, v);
      // Flipping the top bit of the two's-complement value makes negatives sort below positives.
      // For example, Integer -1, stored FF FF, becomes 7F FF, and 1, stored 01 00, becomes 80 01.
      key[at] ^= 0x80;
      break;
    }
    case column_type::kSingle:
    case column_type::kDouble:
    case column_type::kDateTime: {
      if (v.empty()) return unsupported(column.name);
      const std::size_t at = key.size();
      appendBigEndian(key, v);
      // A negative float has every byte inverted, so larger magnitudes sort lower; a positive one
      // only gets its sign bit set. For example, Double 1.0 (3F F0 00 … big-endian) becomes BF F0
      // 00 ….
      if (key[at] & 0x80) {
        for (std::size_t i = at; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(~key[i]);
      } else {
        key[at] ^= 0x80;
      }
      break;
    }
    case column_type::kText: {
      Result<std::vector<std::uint8_t>> text = std::vector<std::uint8_t>{};
      // Jet 4 text is decoded to UTF-16 for the General encoder; Jet 3 text goes byte by byte
      // through the table.
      if (version == JetVersion::kJet4) {
        auto utf16 = internal::utf8ToUtf16(jet4TextToUtf8(v));
        if (!utf16) return unsupported(column.name);
        text = encodeGeneralTextKey(*utf16);
      } else {
        text = encodeJet3GeneralTextKey(v);
      }
      if (!text.ok()) return text.error();
      key.insert(key.end(), text->begin() + 1, text->end());  // its own flag byte dropped
      break;
    }
    default:
      return unsupported(column.name);
  }
  // Every byte after the flag is inverted, which reverses the order of keys, and the flag byte is
  // replaced.
  if (!ascending) {
    key[start] = 0x80;
    for (std::size_t i = start + 1; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(~key[i]);
  }
  return Status::OK();
}

}  // namespace kov::jet
