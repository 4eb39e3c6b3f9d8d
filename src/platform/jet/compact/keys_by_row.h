// KeysByRow: an index's entries as row pointer -> key bytes, packed: the keys
// in one buffer, 16 bytes an entry beside them, sorted by row pointer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/jet/format/bytes.h"

namespace kov::jet::copy {

class KeysByRow {
 public:
  void add(std::uint32_t pointer, Bytes key) {
    entries_.push_back({pointer, static_cast<std::uint32_t>(key.size()), bytes_.size()});
    bytes_.insert(bytes_.end(), key.begin(), key.end());
  }
  // Sorts the entries; a row pointer given twice, if any.
  std::optional<std::uint32_t> seal() {
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.pointer < b.pointer; });
    for (std::size_t k = 1; k < entries_.size(); ++k)
      if (entries_[k].pointer == entries_[k - 1].pointer) return entries_[k].pointer;
    return std::nullopt;
  }
  // The key of the entry naming `pointer`. Requires: seal().
  std::optional<Bytes> find(std::uint32_t pointer) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), pointer,
                               [](const Entry& e, std::uint32_t p) { return e.pointer < p; });
    if (it == entries_.end() || it->pointer != pointer) return std::nullopt;
    return keyOf(*it);
  }
  template <typename F>
  void forEach(F&& f) const {
    for (const Entry& e : entries_) f(e.pointer, keyOf(e));
  }

 private:
  struct Entry {
    std::uint32_t pointer, length;
    std::uint64_t offset;
  };
  Bytes keyOf(const Entry& e) const { return Bytes(bytes_).subspan(e.offset, e.length); }
  std::vector<Entry> entries_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace kov::jet::copy
