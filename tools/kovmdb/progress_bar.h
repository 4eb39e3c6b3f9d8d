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

  ~ProgressBar() { end(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // `done` of `total` units of work, after `bytes` bytes processed. Redraws
  // when the percentage changes; ends the line at 100 %.
  void update(std::uint64_t done, std::uint64_t total, std::uint64_t bytes);
  // Ends the bar's line when it is drawn and not ended yet, so that what is
  // written next (a failure, a result) starts a line of its own. Call it
  // before writing anything once the work is over; later updates draw nothing.
  void end();
  bool shown() const { return shown_; }

 private:
  std::FILE* out_;
  bool shown_;
  bool open_ = false;   // a line is drawn and not yet ended
  bool ended_ = false;  // end() was called: nothing more is drawn
  std::chrono::steady_clock::time_point start_;
  int last_ = -1;
};

}  // namespace kovmdb
