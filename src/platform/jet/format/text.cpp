/*
 * Converts Jet text to UTF-8. appendUtf8 encodes single code points, and appendUtf16 walks
 * little-endian 16-bit units and pairs surrogates. jet4TextToUtf8 alternates between one-byte
 * characters and UTF-16 runs when the FF FE marker is present. CodePageDecoder builds a 256-entry
 * table of UTF-8 strings through iconv in its constructor, so decode only looks bytes up.
 */
#include "platform/jet/format/text.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace kov::jet {

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

// Appends UTF-16LE units from [p, p + n) (n even), pairing surrogates.
void appendUtf16(std::string& out, const std::uint8_t* p, std::size_t units) {
  for (std::size_t i = 0; i < units; ++i) {
    // A high surrogate followed by a low one forms one code point, so D83D DE00 gives U+1F600.
    char32_t u = le16(p + 2 * i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      char32_t low = le16(p + 2 * (i + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // A surrogate left unpaired here, either a high one at the end or a low one alone, becomes
    // U+FFFD.
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    appendUtf8(out, u);
  }
}

}  // namespace

std::string utf16leToUtf8(Bytes bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Integer division drops a trailing odd byte.
  appendUtf16(out, bytes.data(), bytes.size() / 2);
  return out;
}

std::string jet4TextToUtf8(Bytes bytes) {
  // Without the FF FE marker the whole value is plain UTF-16.
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) return utf16leToUtf8(bytes);
  std::string out;
  out.reserve(bytes.size());
  // Text after the marker starts compressed. Each zero byte flips the mode and is itself dropped.
  bool compressed = true;
  std::size_t i = 2;
  while (i < bytes.size()) {
    if (bytes[i] == 0x00) {
      compressed = !compressed;
      ++i;
      continue;
    }
    if (compressed) {
      appendUtf8(out, bytes[i]);
      ++i;
    } else {
      // Uncompressed run: UCS-2 units until a zero toggle byte or the end.
      std::size_t start = i;
      while (i + 1 < bytes.size() && bytes[i] != 0x00) i += 2;
      appendUtf16(out, bytes.data() + start, (i - start) / 2);
      // Without this step, an odd byte left at the end would stop the inner scan without moving i,
      // and the outer loop would never end.
      if (i + 1 == bytes.size() && bytes[i] != 0x00) ++i;  // stray odd byte
    }
  }
  return out;
}

CodePageDecoder::CodePageDecoder(unsigned codePage) : codePage_(codePage) {
  // Code page 1251, for example, is asked of iconv as "CP1251"; an unknown name falls back to
  // CP1252.
  std::string name = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    codePage_ = 1252;
    cd = iconv_open("UTF-8", "CP1252");
  }
  for (unsigned b = 0; b < 256; ++b) {
    std::string& entry = table_[b];
    if (b < 0x80 || cd == reinterpret_cast<iconv_t>(-1)) {
      if (b < 0x80)
        entry.assign(1, static_cast<char>(b));
      else
        appendUtf8(entry, b);  // Latin-1 when no converter exists at all
      continue;
    }
    char in[1] = {static_cast<char>(b)};
    char outBuf[8];
    char* inp = in;
    char* outp = outBuf;
    std::size_t inLeft = 1, outLeft = sizeof outBuf;
    // Resets the converter's shift state so each byte converts independently of the one before.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1))
      appendUtf8(entry, 0xFFFD);
    else
      entry.assign(outBuf, static_cast<std::size_t>(outp - outBuf));
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

std::string CodePageDecoder::decode(Bytes bytes) const {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) out += table_[b];
  return out;
}

}  // namespace kov::jet
