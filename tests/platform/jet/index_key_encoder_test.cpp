/*
 * Tests the encoding of index keys. Long values become a 0x7f byte followed by the value
 * big-endian with its sign bit flipped. General text is checked against listed keys, with case and
 * trailing spaces not changing the result. Text holding characters outside what the encoder
 * handles is refused as kNotSupported rather than encoded.
 */
#include "platform/jet/format/index_key_encoder.h"

#include <gtest/gtest.h>

#include <climits>

namespace kov::jet {
namespace {

using Key = std::vector<std::uint8_t>;

// Flipping the sign bit makes unsigned byte order follow signed order: 2 becomes 80 00 00 02, -1
// (0xffffffff) becomes 7f ff ff ff and INT_MIN becomes 00 00 00 00, so negatives sort below zero.
TEST(IndexKeyEncoderTest, LongKeysFlipTheSignBit) {
  struct Case {
    std::int32_t value;
    Key key;
  } cases[] = {
      {2, {0x7f, 0x80, 0x00, 0x00, 0x02}},
      {0, {0x7f, 0x80, 0x00, 0x00, 0x00}},
      {-1, {0x7f, 0x7f, 0xff, 0xff, 0xff}},
      {INT_MIN, {0x7f, 0x00, 0x00, 0x00, 0x00}},
      {0x0F000001, {0x7f, 0x8f, 0x00, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(encodeLongKey(c.value), c.key);
  }
  EXPECT_LT(encodeLongKey(-5), encodeLongKey(3));  // byte order is value order
}

TEST(IndexKeyEncoderTest, GeneralTextKeys) {
  struct Case {
    std::u16string text;
    Key key;
  } cases[] = {
      {u"Tables", {0x7f, 0x6d, 0x4a, 0x4c, 0x5e, 0x51, 0x6b, 0x01, 0x00}},
      {u"TABLES", {0x7f, 0x6d, 0x4a, 0x4c, 0x5e, 0x51, 0x6b, 0x01, 0x00}},
      {u"Tables  ", {0x7f, 0x6d, 0x4a, 0x4c, 0x5e, 0x51, 0x6b, 0x01, 0x00}},
      {u"abcdefg", {0x7f, 0x4a, 0x4c, 0x4d, 0x4f, 0x51, 0x53, 0x55, 0x01, 0x00}},
      {u"MSysDb", {0x7f, 0x60, 0x6b, 0x76, 0x6b, 0x4f, 0x4c, 0x01, 0x00}},
      {u"A 0.9", {0x7f, 0x4a, 0x07, 0x36, 0x1c, 0x48, 0x01, 0x00}},
      {u"", {0x7f, 0x01, 0x00}},
  };
  // Upper case and trailing spaces give the same bytes as plain "Tables". The empty string still
  // gets the leading 0x7f and the closing 01 00.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    auto key = encodeGeneralTextKey(c.text);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(*key, c.key);
  }
}

TEST(IndexKeyEncoderTest, CharactersWithExtraCodesAreNotSupported) {
  // Each text holds a character the encoder refuses, so the result is a kNotSupported status and
  // not a key.
  for (std::u16string text : {u"año", u"a-b", u"it's", u"a^b", u"x_y"}) {
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    EXPECT_EQ(encodeGeneralTextKey(text).status().code(), ErrorCode::kNotSupported);
  }
}

}  // namespace
}  // namespace kov::jet
