// Text decoding: Jet 4 UCS-2 and its compressed form, Jet 3 code pages.
#include "platform/jet/format/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace kov::jet {
namespace {

TEST(TextTest, Jet4TextDecodes) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* utf8;
  };
  const Case cases[] = {
      {"plain UCS-2", {0x41, 0x00, 0xF1, 0x00, 0x6F, 0x00}, "Año"},
      {"compressed", {0xFF, 0xFE, 's', 'o', 'm', 'e', ' ', 'd', 'a', 't', 'a'}, "some data"},
      {"compressed with a UCS-2 run", {0xFF, 0xFE, 'A', 0x00, 0xAC, 0x20, 0x00, 'B'}, "A€B"},
      {"marker only", {0xFF, 0xFE}, ""},
      {"surrogate pair", {0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
      {"unpaired surrogate", {0x3D, 0xD8, 0x41, 0x00}, "\xEF\xBF\xBD" "A"},
      {"odd trailing byte", {0x41, 0x00, 0x42}, "A"},
      {"odd byte in a UCS-2 run", {0xFF, 0xFE, 'A', 0x00, 0x42}, "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jet4TextToUtf8(c.bytes), c.utf8);
  }
}

TEST(TextTest, CodePageBytesDecode) {
  CodePageDecoder cp1252(1252);
  const std::vector<std::uint8_t> bytes = {'a', 0x80, 0xF1, 0x81};
  EXPECT_EQ(cp1252.decode(bytes), "a€ñ\xEF\xBF\xBD");  // 0x81 is undefined in cp1252
  CodePageDecoder unknown(65000);  // not an 8-bit code page iconv knows as CP65000
  EXPECT_EQ(unknown.codePage(), 1252u);
  EXPECT_EQ(unknown.decode(bytes), "a€ñ\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kov::jet
