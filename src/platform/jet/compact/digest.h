// Digest: a 128-bit XXH3 digest of a sequence of values, each framed by its
// length, so that two sequences give equal digests when they hold the same
// values in the same order (and, short of a 2^-128 accident, only then).
// Compaction keeps them for what it read of the source (RowDigests for the
// rows, one per index for its entries) and checks the written file against
// them, instead of reading the source a second time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/jet/format/bytes.h"
#include "platform/jet/format/format.h"

namespace kov::jet::copy {

class Digest {
 public:
  Digest();
  ~Digest();
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;

  // One column value of a row.
  void value(bool present, Bytes bytes);
  // A row: its place (row pointer), which its values follow.
  void row(std::uint32_t place);
  // One index entry: its key and the place of its row.
  void entry(Bytes key, std::uint32_t place);

  // Rows or entries added.
  std::uint64_t count() const { return count_; }
  // The digest of everything added (the count included). Ends the digest.
  std::array<std::uint64_t, 2> finish();
  // Empties it, to begin again.
  void reset();

 private:
  struct State;
  void put(const void* data, std::size_t size);
  void flush();

  std::unique_ptr<State> state_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t count_ = 0;
};

// The rows of a table, digested by where they lie: one digest for the rows
// on each group of kGroupPages pages of the file, so that groups can be
// compared apart (and on more than one thread). Rows come in scan order,
// which takes the groups in ascending order.
class RowDigests {
 public:
  static constexpr unsigned kGroupShift = 5;  // groups of 32 pages

  struct Group {
    PageNumber group;  // page >> kGroupShift
    std::uint32_t rows;
    std::array<std::uint64_t, 2> digest;
    bool operator==(const Group&) const = default;
  };

  // A row, at `place` (its row pointer); its values follow.
  void row(std::uint32_t place);
  void value(bool present, Bytes bytes) { current_.value(present, bytes); }
  // Closes the last group; no row follows.
  void finish();

  std::uint64_t count() const { return count_; }
  const std::vector<Group>& groups() const { return groups_; }
  static PageNumber groupOf(PageNumber page) { return page >> kGroupShift; }

 private:
  Digest current_;
  PageNumber group_ = 0;
  bool open_ = false;
  std::uint64_t count_ = 0;
  std::vector<Group> groups_;
};

}  // namespace kov::jet::copy
