// Text of Jet files to UTF-8: Jet 3 bytes in the file's code page, Jet 4
// UCS-2 little-endian with its optional compressed form.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/jet/format/bytes.h"

namespace kov::jet {

// UCS-2 / UTF-16 little-endian to UTF-8. A trailing odd byte is ignored;
// unpaired surrogates become U+FFFD.
std::string utf16leToUtf8(Bytes bytes);

// A Jet 4 Text or Memo value: plain UCS-2, or FF FE then compressed runs
// (each non-zero byte one character U+00xx, a 00 byte toggles to UCS-2 and back).
std::string jet4TextToUtf8(Bytes bytes);

// Decodes an 8-bit code page. Built once per database through iconv; a code
// page iconv does not know falls back to cp1252. Bytes the code page leaves
// undefined become U+FFFD.
class CodePageDecoder {
 public:
  explicit CodePageDecoder(unsigned codePage = 1252);
  std::string decode(Bytes bytes) const;
  unsigned codePage() const { return codePage_; }  // the one actually used

 private:
  unsigned codePage_;
  std::array<std::string, 256> table_;
};

// Appends the UTF-8 form of code point `cp` to `out`.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace kov::jet
