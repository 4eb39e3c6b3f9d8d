// ProgressBar: the terminal progress line of kovmdb's long commands
// (percentage and speed in MB/s), redrawn in place on standard error. It
// shows nothing when standard error is not a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace kovmdb {

class ProgressBar {
 public:
  // Draws on `out` when `fd` (its descriptor) is a terminal.
  explicit ProgressBar(std::FILE* out = stderr, int fd = 2);

  // `done` of `total` units of work, after `bytes` bytes processed. Redraws
  // when the percentage changes; ends the line at 100 %.
  void update(std::uint64_t done, std::uint64_t total, std::uint64_t bytes);
  bool shown() const { return shown_; }

 private:
  std::FILE* out_;
  bool shown_;
  std::chrono::steady_clock::time_point start_;
  int last_ = -1;
};

}  // namespace kovmdb
