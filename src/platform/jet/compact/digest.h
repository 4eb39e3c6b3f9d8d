// Digest: a 128-bit XXH3 digest of a sequence of values, each framed by its
// length, so that two sequences give equal digests when they hold the same
// values in the same order (and, short of a 2^-128 accident, only then).
// Compaction keeps one per table for what it read of the source and checks
// the written file against it, instead of reading the source a second time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/jet/format/bytes.h"

namespace kov::jet::copy {

class Digest {
 public:
  Digest();
  ~Digest();
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;

  // One column value of a row.
  void value(bool present, Bytes bytes);
  // The end of a row, and the place (row pointer) it has.
  void endRow(std::uint32_t place);
  // One index entry: its key and the place of its row.
  void entry(Bytes key, std::uint32_t place);

  // Rows or entries added.
  std::uint64_t count() const { return count_; }
  // The digest of everything added (the count included). Ends the digest.
  std::array<std::uint64_t, 2> finish();

 private:
  struct State;
  void put(const void* data, std::size_t size);
  void flush();

  std::unique_ptr<State> state_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t count_ = 0;
};

}  // namespace kov::jet::copy
