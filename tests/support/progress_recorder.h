// ProgressRecorder: what a (pages done, pages total) progress callback is
// told, for tests of how the progress of a long run moves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace kov::test {

struct ProgressRecorder {
  std::vector<std::uint64_t> told;  // each new value, in order
  std::uint64_t total = 0;

  std::function<void(std::uint64_t, std::uint64_t)> callback() {
    return [this](std::uint64_t done, std::uint64_t all) {
      if (told.empty() || told.back() != done) told.push_back(done);
      total = all;
    };
  }
  // Told values strictly between `from` and `to`.
  std::size_t within(std::uint64_t from, std::uint64_t to) const {
    std::size_t n = 0;
    for (std::uint64_t d : told) n += d > from && d < to;
    return n;
  }
  // It ended at the total, never stepping more than a `parts`-th of it.
  void expectEndsInSteps(std::uint64_t parts) const {
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), total);
    for (std::size_t k = 1; k < told.size(); ++k)
      EXPECT_LE(told[k] - told[k - 1], total / parts) << "de " << told[k - 1] << " a " << told[k];
  }
};

}  // namespace kov::test
