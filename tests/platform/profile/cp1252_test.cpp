// cp1252 text: the bytes 0x80-0x9F, Latin-1 above, best fit below '?'.

#include "platform/profile/cp1252.h"

#include <gtest/gtest.h>

namespace {

// Each row must decode to its text, encode back to the same bytes, and be fully encodable. The
// last row shows bytes without a cp1252 character turning into the C1 control of the same value
// and back.
TEST(Cp1252Test, BytesAndTextRoundTrip) {
  struct Row {
    const char* name;
    QByteArray bytes;
    QString text;
  } rows[] = {
      {"ascii", "C:\\KOV\\", "C:\\KOV\\"},
      {"latin1 range", "A\xD1O \xE1\xE9\xED\xF3\xFA \xBF", u"AÑO áéíóú ¿"_qs},
      {"euro and quotes", "\x80 \x91x\x92 \x93y\x94 \x85", u"€ ‘x’ “y” …"_qs},
      {"dashes and caron", "\x96\x97\x8A\x9A\x8E\x9E\x9F", u"–—ŠšŽžŸ"_qs},
      {"undefined bytes stay controls", "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"_qs},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(kov::cp1252::decode(r.bytes), r.text);
    EXPECT_EQ(kov::cp1252::encode(r.text), r.bytes);
    EXPECT_TRUE(kov::cp1252::canEncode(r.text));
  }
}

// Every row loses information on encoding, so canEncode is false. The emoji is a surrogate pair in
// QString yet becomes a single '?'.
TEST(Cp1252Test, CharactersOutsideTheCodePageUseBestFitOrQuestionMark) {
  struct Row {
    const char* name;
    QString text;
    QByteArray bytes;
  } rows[] = {
      {"accented letter without a byte", u"Āă"_qs, "Aa"},
      {"greek omega", u"Ω"_qs, "O"},
      {"cjk", u"中"_qs, "?"},
      {"outside the BMP is one character", u"a\U0001F600b"_qs, "a?b"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(kov::cp1252::encode(r.text), r.bytes);
    EXPECT_FALSE(kov::cp1252::canEncode(r.text));
  }
  // The empty string and a bare C1 control both count as encodable.
  for (const QString& kept : {u"C:\\AÑO 2025 € Œ\\"_qs, QString(), u"\u0081"_qs}) {
    EXPECT_TRUE(kov::cp1252::canEncode(kept)) << kept.toStdString();
  }
}

}  // namespace
