// RC4 against the fixed key stream of the header's obscured block.
#include "platform/jet/format/rc4.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/jet/format/format.h"

namespace kov::jet {
namespace {

// Applying RC4 to zeros leaves the bare key stream, since each output byte is the stream byte XOR
// zero. This checks the first 24 stream bytes and bytes 125 to 127, which needs the obscured
// length to be at least 128.
TEST(Rc4Test, HeaderKeyStreamStartsAndEndsAsKnown) {
  std::vector<std::uint8_t> stream(header::kJet4ObscuredLength, 0);
  rc4Apply(header::kObscureKey, stream);
  const std::vector<std::uint8_t> head = {0xb5, 0x6f, 0x03, 0x62, 0x61, 0x08, 0xc2, 0x55,
                                          0xeb, 0xa9, 0x67, 0x72, 0x43, 0x3f, 0x00, 0x9c,
                                          0x7a, 0x9f, 0x90, 0xff, 0x80, 0x9a, 0x31, 0xc5};
  EXPECT_EQ(std::vector<std::uint8_t>(stream.begin(), stream.begin() + head.size()), head);
  EXPECT_EQ(stream[125], 0x2d);
  EXPECT_EQ(stream[126], 0x62);
  EXPECT_EQ(stream[127], 0xd4);
}

// RC4 XORs data with a stream fixed by the key alone, so a second pass cancels the first; the
// EXPECT_NE makes sure the first pass changed something.
TEST(Rc4Test, ApplyingTwiceRestoresTheData) {
  std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 250, 0, 7};
  const auto original = data;
  const std::uint8_t key[] = {0x12, 0x34, 0x56, 0x78};
  rc4Apply(key, data);
  EXPECT_NE(data, original);
  rc4Apply(key, data);
  EXPECT_EQ(data, original);
}

}  // namespace
}  // namespace kov::jet
