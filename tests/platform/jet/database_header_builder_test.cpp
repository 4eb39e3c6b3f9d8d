#include "platform/jet/write/database_header_builder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/jet/format/bytes.h"
#include "platform/jet/format/rc4.h"

namespace kov::jet {
namespace {

using Bytes8 = std::vector<std::uint8_t>;

Bytes8 decoded(Bytes8 page) {
  rc4Apply(header::kObscureKey, std::span(page).subspan(header::kObscuredOffset, 128));
  return page;
}

Bytes8 slice(const Bytes8& page, std::size_t from, std::size_t length) {
  return Bytes8(page.begin() + from, page.begin() + from + length);
}

TEST(DatabaseHeaderBuilderTest, WritesTheJet4HeaderObscured) {
  DatabaseHeaderBuilder builder(46000.25);
  const Bytes8 raw = builder.page();
  ASSERT_EQ(raw.size(), 4096u);
  EXPECT_EQ(slice(raw, 0, 4), (Bytes8{0x00, 0x01, 0x00, 0x00}));
  EXPECT_EQ(std::memcmp(&raw[4], "Standard Jet DB\0", 16), 0);
  EXPECT_EQ(raw[0x14], 0x01);
  // The constant block 00 01 00 00 XORed with the key stream b5 6f 03 62.
  EXPECT_EQ(slice(raw, 0x18, 4), (Bytes8{0xb5, 0x6e, 0x03, 0x62}));

  const Bytes8 page = decoded(raw);
  EXPECT_EQ(slice(page, 0x18, 24), (Bytes8{0, 1, 0, 0, 1, 1, 0, 0, 2, 0, 0, 0,
                                           3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0}));
  EXPECT_EQ(le16(&page[0x3C]), 1252);
  EXPECT_EQ(le32(&page[0x3E]), 0u);      // no database key
  EXPECT_EQ(le32(&page[0x6A]), 0x21AAu); // engine build
  EXPECT_EQ(le16(&page[0x6E]), 0x0409);
  EXPECT_EQ(page[0x71], 0);
  EXPECT_EQ(leDouble(&page[0x72]), 46000.25);
  EXPECT_EQ(slice(page, 0x98, 8), (Bytes8{0x54, 0x06, 0x00, 0x00, '4', '.', '0', 0x00}));
  EXPECT_EQ(slice(page, 0xE00, 4), (Bytes8{0x01, 0x01, 0x00, 0x01}));
  EXPECT_EQ(slice(page, 0xFFE, 2), (Bytes8{0x00, 0x01}));
  EXPECT_EQ(std::count(page.begin() + 0xA0, page.begin() + 0xE00, 0), 0xE00 - 0xA0);
}

TEST(DatabaseHeaderBuilderTest, WithoutPasswordTheMaskItselfIsStored) {
  // The engine-made sample: date 42850.48..., mask 62 a7 00 00 ten times.
  const Bytes8 page = decoded(DatabaseHeaderBuilder(42850.48191293982).page());
  for (std::size_t i = 0; i < 40; i += 4) {
    EXPECT_EQ(slice(page, 0x42 + i, 4), (Bytes8{0x62, 0xa7, 0x00, 0x00})) << i;
  }
}

TEST(DatabaseHeaderBuilderTest, PasswordLimits) {
  struct Case {
    const char* name;
    std::u16string password;
    bool ok;
  } cases[] = {
      {"empty", u"", true},
      {"20 characters", u"abcdefghijklmnopqrst", true},
      {"21 characters", u"abcdefghijklmnopqrstu", false},
      {"NUL inside", std::u16string(u"a\0b", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseHeaderBuilder builder(1.0);
    EXPECT_EQ(builder.setPassword(c.password).ok(), c.ok);
  }
  // Twenty non-ASCII characters fill the field, masked with the date 1.0.
  DatabaseHeaderBuilder builder(1.0);
  ASSERT_TRUE(builder.setPassword(std::u16string(20, u'ñ')).ok());
  const Bytes8 page = decoded(builder.page());
  for (std::size_t i = 0; i < 40; i += 4) {
    EXPECT_EQ(slice(page, 0x42 + i, 4), (Bytes8{0xf1 ^ 0x01, 0x00, 0xf1, 0x00})) << i;
  }
}

}  // namespace
}  // namespace kov::jet
