// growGently: room in a vector for `size` elements, grown by a quarter when
// full rather than doubled. For lists with an element per row of a large
// table: a doubling vector holds up to three times its size while it moves.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kov::jet {

template <typename T>
void growGently(std::vector<T>& v, std::size_t size) {
  if (size > v.capacity()) v.reserve(std::max(size, v.capacity() + v.capacity() / 4 + 1024));
}

}  // namespace kov::jet
