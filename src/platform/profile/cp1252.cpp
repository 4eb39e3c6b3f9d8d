#include "platform/profile/cp1252.h"

#include <array>

namespace kov::cp1252 {
namespace {

// Unicode of the bytes 0x80..0x9F; the rest of cp1252 is Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Best-fit letters for a few characters without a cp1252 byte and without a
// decomposition to a Latin letter (Greek capitals and small letters).
struct BestFit {
  char16_t from;
  char to;
};
constexpr BestFit kBestFit[] = {
    {0x0393, 'G'}, {0x0398, 'T'}, {0x03A3, 'S'}, {0x03A6, 'F'}, {0x03A9, 'O'}, {0x03B1, 'a'},
    {0x03B4, 'd'}, {0x03B5, 'e'}, {0x03C0, 'p'}, {0x03C3, 's'}, {0x03C4, 't'}, {0x03C6, 'f'},
};

int byteFor(char16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == u) return 0x80 + i;
  }
  return -1;
}

}  // namespace

QString decode(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out.append(QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b)));
  }
  return out;
}

bool canEncode(const QString& text) {
  for (QChar c : text) {
    if (byteFor(c.unicode()) < 0) return false;
  }
  return true;
}

QByteArray encode(const QString& text) {
  QByteArray out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      ++i;  // one character outside the BMP: one '?'
      out.append('?');
      continue;
    }
    int b = byteFor(u);
    if (b < 0) {
      for (const BestFit& f : kBestFit) {
        if (f.from == u) b = static_cast<unsigned char>(f.to);
      }
    }
    if (b < 0) {
      QString base = QString(QChar(u)).normalized(QString::NormalizationForm_D);
      if (!base.isEmpty() && base[0].unicode() < 0x80 && base[0].unicode() >= 0x20)
        b = base[0].unicode();
    }
    out.append(static_cast<char>(b < 0 ? '?' : b));
  }
  return out;
}

}  // namespace kov::cp1252
