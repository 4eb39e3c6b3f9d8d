#include "platform/jet/write/database_header_builder.h"

#include <cmath>
#include <cstring>
#include <span>

#include "platform/jet/format/bytes.h"
#include "platform/jet/format/rc4.h"

namespace kov::jet {

Status DatabaseHeaderBuilder::setPassword(std::u16string password) {
  if (password.size() > writer::kJet4PasswordChars ||
      password.find(u'\0') != std::u16string::npos) {
    return Status::error(Status::Code::kInvalidArgument,
                         "La contraseña admite hasta 20 caracteres");
  }
  password_ = std::move(password);
  return Status::ok();
}

std::vector<std::uint8_t> DatabaseHeaderBuilder::page() const {
  std::vector<std::uint8_t> p(kJet4PageSize, 0);
  std::memcpy(p.data() + header::kMagicOffset, header::kMagic, sizeof header::kMagic);
  std::memcpy(p.data() + header::kFormatIdOffset, header::kFormatId, header::kFormatIdLength);
  p[header::kVersionOffset] = static_cast<std::uint8_t>(JetVersion::kJet4);

  std::memcpy(p.data() + header::kConstantBlockOffset, header::kConstantBlock,
              header::kConstantBlockLength);
  putU16(p, header::kCodePageOffset, codePage_);
  // Password, masked with the integral part of the creation date.
  std::uint8_t mask[4];
  const auto dateMask = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::trunc(creationDate_)));
  for (int i = 0; i < 4; ++i) mask[i] = static_cast<std::uint8_t>(dateMask >> (8 * i));
  for (std::size_t i = 0; i < header::kJet4PasswordLength; ++i) {
    std::uint8_t plain = 0;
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

  const std::size_t commit = kJet4PageSize - header::kCommitTableLength;
  for (std::size_t slot = 0; slot < header::kCommitTableLength / 2; ++slot) {
    const std::uint8_t* v = slot == 0 ? writer::kCommitSlotFirst : writer::kCommitSlotRest;
    p[commit + 2 * slot] = v[0];
    p[commit + 2 * slot + 1] = v[1];
  }

  rc4Apply(header::kObscureKey,
           std::span<std::uint8_t>(p.data() + header::kObscuredOffset, header::kJet4ObscuredLength));
  return p;
}

}  // namespace kov::jet
