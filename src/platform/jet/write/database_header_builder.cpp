/*
 * Produces the header page of a Jet file. It is either laid out fresh from the builder's fields or
 * copied from an existing page 0 with only the commit table reset. preserving() parses the source,
 * keeps version, key and code page, and stores the page with its obscured block toggled. page()
 * toggles it back. For a new page, page() writes the fixed identifiers and the version's fields,
 * resets the commit table and then XORs the obscured block with the RC4 stream. setPassword()
 * checks a password before page() uses it.
 */
#include "platform/jet/write/database_header_builder.h"

#include <cmath>
#include <cstring>
#include <span>

#include "platform/jet/format/rc4.h"
#include "platform/jet/format/text.h"
#include "platform/jet/format/utf16.h"
#include "platform/jet/read/database_header.h"
#include "platform/jet/write/code_page_encoder.h"

namespace kov::jet {
namespace {

constexpr std::uint16_t kJet3EngineBuild = 0x0D64;  // one of the builds seen in Jet 3 files
constexpr std::size_t kJet3Field38Offset = 0x38;    // meaning unknown; 1 in most Jet 3 files
constexpr std::uint16_t kJet3Field38 = 1;

std::size_t obscuredLength(JetVersion v) {
  return v == JetVersion::kJet4 ? header::kJet4ObscuredLength : header::kJet3ObscuredLength;
}

// Fills the last kCommitTableLength bytes in pairs: the first pair from kCommitSlotFirst and every
// later pair from kCommitSlotRest.
void resetCommitTable(std::vector<std::uint8_t>& p) {
  const std::size_t commit = p.size() - header::kCommitTableLength;
  for (std::size_t slot = 0; slot < header::kCommitTableLength / 2; ++slot) {
    const std::uint8_t* v = slot == 0 ? writer::kCommitSlotFirst : writer::kCommitSlotRest;
    p[commit + 2 * slot] = v[0];
    p[commit + 2 * slot + 1] = v[1];
  }
}

}  // namespace

DatabaseHeaderBuilder DatabaseHeaderBuilder::jet3() {
  // Jet 3 starts from creation date 0. page() writes no date for Jet 3, and the date masks only
  // the Jet 4 password.
  DatabaseHeaderBuilder b(0);
  b.version_ = JetVersion::kJet3;
  b.build_ = kJet3EngineBuild;
  return b;
}

Result<DatabaseHeaderBuilder> DatabaseHeaderBuilder::preserving(Bytes page0) {
  auto fields = DatabaseHeader::parse(page0);
  if (!fields.ok()) return fields.error();
  // A missing creation date becomes 0. page() of a preserved header never reads it, since it
  // copies kept_.
  DatabaseHeaderBuilder b(fields->creationDate.value_or(0));
  b.version_ = fields->version;
  b.databaseKey_ = fields->databaseKey;
  b.codePage_ = fields->codePage;
  b.kept_.assign(page0.begin(), page0.begin() + fields->pageSize);
  // Toggled once here and once more in page(). The two cancel, so the kept fields come out byte
  // for byte as read.
  toggleObscuredBlock(b.kept_, b.version_);
  return b;
}

Status DatabaseHeaderBuilder::setPassword(std::u16string password) {
  if (password.size() > writer::kJet4PasswordChars ||
      password.find(u'\0') != std::u16string::npos) {
    return Error(ErrorCode::kInvalidArgument,
                         "La contraseña admite hasta 20 caracteres");
  }
  // A Jet 3 password is stored as code-page bytes, so it is encoded now. A character the code page
  // lacks, or more than kJet3PasswordLength bytes, is refused here rather than left out by page().
  if (version_ == JetVersion::kJet3) {
    auto bytes = CodePageEncoder(codePage_).encode(utf16leToUtf8(internal::utf16LeBytes(password)));
    if (!bytes.ok() || bytes->size() > header::kJet3PasswordLength) {
      return Error(ErrorCode::kInvalidArgument,
                           "La contraseña no cabe en 20 caracteres de la página de códigos");
    }
  }
  password_ = std::move(password);
  return Status::OK();
}

std::vector<std::uint8_t> DatabaseHeaderBuilder::page() const {
  if (!kept_.empty()) {
    std::vector<std::uint8_t> p = kept_;
    resetCommitTable(p);
    toggleObscuredBlock(p, version_);
    return p;
  }
  const bool jet4 = version_ == JetVersion::kJet4;
  std::vector<std::uint8_t> p(pageSize(), 0);
  std::memcpy(p.data() + header::kMagicOffset, header::kMagic, sizeof header::kMagic);
  std::memcpy(p.data() + header::kFormatIdOffset, header::kFormatId, header::kFormatIdLength);
  p[header::kVersionOffset] = static_cast<std::uint8_t>(version_);

  std::memcpy(p.data() + header::kConstantBlockOffset, header::kConstantBlock,
              header::kConstantBlockLength);
  putU16(p, header::kCodePageOffset, codePage_);
  putU32(p, header::kDatabaseKeyOffset, databaseKey_);
  if (jet4) {
    // Password, masked with the integral part of the creation date.
    std::uint8_t mask[4];
    // For example, a creation date of 45000.75 truncates to 45000 = 0x0000AFC8, which gives the
    // mask C8 AF 00 00.
    const auto dateMask =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(std::trunc(creationDate_)));
    for (int i = 0; i < 4; ++i) mask[i] = static_cast<std::uint8_t>(dateMask >> (8 * i));
    for (std::size_t i = 0; i < header::kJet4PasswordLength; ++i) {
      std::uint8_t plain = 0;
      // Even i takes the low byte and odd i the high byte of UTF-16 unit i/2. Past the password
      // the plain byte is 0, so those bytes hold the mask itself.
      if (i / 2 < password_.size()) {
        plain = static_cast<std::uint8_t>(password_[i / 2] >> (8 * (i % 2)));
      }
      p[header::kPasswordOffset + i] = plain ^ mask[i % 4];
    }
    putU32(p, header::kJet4BuildOffset, build_);
    putU16(p, header::kJet4SortOrderOffset, sortOrder_);
    p[header::kJet4SortOrderVersionOffset] = sortVersion_;
    putDouble(p, header::kJet4CreationDateOffset, creationDate_);
    std::memcpy(p.data() + header::kJet4Constant98Offset, writer::kJet4Constant98, 4);
    std::memcpy(p.data() + header::kJet4VersionTextOffset, writer::kJet4VersionText, 4);
  } else {
    putU16(p, kJet3Field38Offset, kJet3Field38);
    putU16(p, header::kJet3SortOrderOffset, sortOrder_);
    auto bytes = CodePageEncoder(codePage_).encode(utf16leToUtf8(internal::utf16LeBytes(password_)));
    // A password set through setPassword() on a Jet 3 builder has already been checked to encode
    // within kJet3PasswordLength bytes.
    if (bytes.ok()) putBytes(p, header::kPasswordOffset, *bytes);
    putU16(p, header::kJet3BuildOffset, static_cast<std::uint16_t>(build_));
  }
  resetCommitTable(p);
  // Runs last, so every field written above is obscured together. The commit table, in the last
  // bytes of the page, lies outside this range and stays plain.
  rc4Apply(header::kObscureKey,
           std::span<std::uint8_t>(p.data() + header::kObscuredOffset, obscuredLength(version_)));
  return p;
}

}  // namespace kov::jet
