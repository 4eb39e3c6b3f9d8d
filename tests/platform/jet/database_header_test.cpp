// Page 0: format detection, the obscured block, and the database password
// (Jet 3 plain, Jet 4 masked with the creation date).
#include "platform/jet/fault_text.h"
#include "platform/jet/read/database_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/jet/read/database.h"
#include "requirements.h"
#include "test_env.h"

namespace kov::jet {
namespace {

// A page 0 with the given version and decoded fields set by `fill`, then obscured.
template <typename Fill>
std::vector<std::uint8_t> makePage0(std::uint8_t version, Fill fill) {
  const std::size_t size = version == 0 ? kJet3PageSize : kJet4PageSize;
  std::vector<std::uint8_t> page(size, 0);
  std::memcpy(page.data(), header::kMagic, 4);
  std::memcpy(page.data() + header::kFormatIdOffset, header::kFormatId, header::kFormatIdLength);
  page[header::kVersionOffset] = version;
  putU16(page, header::kCodePageOffset, 1252);
  fill(page);
  toggleObscuredBlock(page, version == 0 ? JetVersion::kJet3 : JetVersion::kJet4);
  return page;
}

TEST(DatabaseHeaderTest, Jet4PasswordIsUnmaskedWithTheCreationDate) {
  // Worked example: date 44568.67... (mask 18 ae 00 00), password "password".
  const std::uint8_t date[8] = {0x9b, 0xbf, 0x57, 0xa9, 0x15, 0xc3, 0xe5, 0x40};
  const std::uint8_t stored[20] = {0x68, 0xae, 0x61, 0x00, 0x6b, 0xae, 0x73, 0x00, 0x6f, 0xae,
                                   0x6f, 0x00, 0x6a, 0xae, 0x64, 0x00, 0x18, 0xae, 0x00, 0x00};
  auto page = makePage0(1, [&](std::vector<std::uint8_t>& p) {
    std::memcpy(p.data() + header::kJet4CreationDateOffset, date, 8);
    std::memcpy(p.data() + header::kPasswordOffset, stored, 20);
    for (std::size_t i = 20; i < 40; ++i)  // the rest: the mask itself (masked zeros)
      p[header::kPasswordOffset + i] = (i % 4 == 0) ? 0x18 : (i % 4 == 1) ? 0xae : 0;
    putU16(p, header::kJet4SortOrderOffset, 0x0409);
  });
  auto h = DatabaseHeader::parse(page);
  ASSERT_TRUE(h.ok()) << h.status().message();
  EXPECT_EQ(h->version, JetVersion::kJet4);
  EXPECT_EQ(h->pageSize, kJet4PageSize);
  EXPECT_TRUE(h->passwordSet);
  EXPECT_EQ(h->password, "password");
  EXPECT_EQ(h->sortOrder, 0x0409);
  EXPECT_EQ(h->codePage, 1252);
  EXPECT_EQ(jet4PasswordMask(*h->creationDate), 0xAE18u);
}

TEST(DatabaseHeaderTest, Jet4MaskAloneMeansNoPassword) {
  auto page = makePage0(1, [](std::vector<std::uint8_t>& p) {
    putDouble(p, header::kJet4CreationDateOffset, 42850.48);
    for (std::size_t i = 0; i < 40; i += 4) putU32(p, header::kPasswordOffset + i, 42850);
  });
  auto h = DatabaseHeader::parse(page);
  ASSERT_TRUE(h.ok());
  EXPECT_FALSE(h->passwordSet);
  EXPECT_EQ(h->password, "");
}

TEST(DatabaseHeaderTest, Jet3PasswordIsPlainInTheCodePage) {
  auto page = makePage0(0, [](std::vector<std::uint8_t>& p) {
    const char pw[] = "a\xF1o";  // "año" in cp1252
    std::memcpy(p.data() + header::kPasswordOffset, pw, 3);
    putU16(p, header::kJet3SortOrderOffset, 0x0409);
  });
  auto h = DatabaseHeader::parse(page);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h->version, JetVersion::kJet3);
  EXPECT_EQ(h->pageSize, kJet3PageSize);
  EXPECT_TRUE(h->passwordSet);
  EXPECT_EQ(h->password, "año");
  EXPECT_FALSE(h->creationDate.has_value());
}

TEST(DatabaseHeaderTest, OnlyJetFilesOfVersion3And4AreAccepted) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
    ErrorCode code;
    FaultKind kind;
  };
  const Case cases[] = {
      {"Access 2007 format", header::kVersionOffset, 0x02, ErrorCode::kNotSupported,
       FaultKind::kUnsupportedFormat},
      {"wrong magic", 1, 0x00, ErrorCode::kCorrupt, FaultKind::kNotJet},
      {"wrong signature", header::kFormatIdOffset, 'X', ErrorCode::kCorrupt, FaultKind::kNotJet},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = makePage0(1, [](std::vector<std::uint8_t>&) {});
    page[c.offset] = c.value;
    auto h = DatabaseHeader::parse(page);
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.status().code(), c.code);
    const Fault* f = faultOf(h.status());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, c.kind);
    EXPECT_EQ(f->page, 0u);
  }
}

TEST(DatabaseOpenTest, PasswordIsCheckedOnlyWhenGiven) {
  KOV_REQUIRE(test::missingJetFixtures());
  const auto file = test::sharedDir() / "fixtures/jet/reader-V2000-with-password.mdb";
  struct Case {
    const char* name;
    std::optional<std::string> password;
    bool opens;
  };
  const Case cases[] = {{"no password given", std::nullopt, true},
                        {"right password", "password", true},
                        {"wrong password", "Password", false},
                        {"empty password", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenOptions options;
    options.password = c.password;
    auto db = Database::open(file, options);
    EXPECT_EQ(db.ok(), c.opens);
    if (!c.opens) {
      EXPECT_EQ(db.status().code(), ErrorCode::kInvalidArgument);
    }
  }
}

}  // namespace
}  // namespace kov::jet
