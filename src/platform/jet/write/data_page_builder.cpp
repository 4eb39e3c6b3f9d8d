/*
 * Lays out one data page in a page-sized buffer. addRow() copies each row just below the previous
 * one and records its offset with its flags. finish() writes the type, free space, owner, row
 * count and row table into the header of the same buffer. page() finishes a copy so the builder
 * can go on taking rows, and reset() empties it for the next page.
 */
#include "platform/jet/write/data_page_builder.h"

#include <algorithm>
#include <cstring>

#include "platform/jet/format/bytes.h"

namespace kov::jet {

DataPageBuilder::DataPageBuilder(std::uint32_t owner, JetVersion version)
    : owner_(owner),
      jet4_(version == JetVersion::kJet4),
      header_(jet4_ ? data_page::kJet4RowTableOffset : data_page::kJet3RowTableOffset),
      body_(jet4_ ? kJet4PageSize : kJet3PageSize, 0),
      lowest_(body_.size()) {}

std::size_t DataPageBuilder::maxRowLength(JetVersion version) {
  // The page size less the header and one 2-byte row-table entry, which is the free space of an
  // empty page.
  return version == JetVersion::kJet4 ? kJet4PageSize - data_page::kJet4RowTableOffset - 2
                                      : kJet3PageSize - data_page::kJet3RowTableOffset - 2;
}

// The gap between the end of the row table and the lowest row. On an empty Jet 4 page it is 4096
// less the header; each 100-byte row then takes 102.
std::size_t DataPageBuilder::freeSpace() const { return lowest_ - header_ - 2 * offsets_.size(); }

Result<std::uint8_t> DataPageBuilder::addRow(std::span<const std::uint8_t> row, std::uint16_t flags) {
  if (row.empty()) {
    return Error(ErrorCode::kInvalidArgument, "Una fila no puede estar vacía");
  }
  if (offsets_.size() >= data_page::kMaxRows || row.size() + 2 > freeSpace()) {
    return Error(ErrorCode::kInvalidArgument,
                         "La fila no cabe en la página de datos");
  }
  lowest_ -= row.size();
  std::memcpy(body_.data() + lowest_, row.data(), row.size());
  // The flags are ORed into the offset, so they work only in bits that no page offset uses.
  offsets_.push_back(static_cast<std::uint16_t>(lowest_ | flags));
  return static_cast<std::uint8_t>(offsets_.size() - 1);
}

std::vector<std::uint8_t> DataPageBuilder::page() const {
  DataPageBuilder copy = *this;
  const Bytes p = copy.finish();
  return std::vector<std::uint8_t>(p.begin(), p.end());
}

Bytes DataPageBuilder::finish() {
  std::vector<std::uint8_t>& p = body_;
  p[0] = page_type::kData;
  p[1] = kPageInUseByte;
  putU16(p, data_page::kFreeSpaceOffset, static_cast<std::uint16_t>(freeSpace()));
  putU32(p, data_page::kOwnerOffset, owner_);
  putU16(p, jet4_ ? data_page::kJet4RowCountOffset : data_page::kJet3RowCountOffset,
         static_cast<std::uint16_t>(offsets_.size()));
  for (std::size_t r = 0; r < offsets_.size(); ++r) putU16(p, header_ + 2 * r, offsets_[r]);
  return p;
}

void DataPageBuilder::reset() {
  // Zeroed because finish() writes only the header and the rows; old bytes would otherwise stay in
  // the gap.
  std::fill(body_.begin(), body_.end(), 0);
  offsets_.clear();
  lowest_ = body_.size();
}

}  // namespace kov::jet
