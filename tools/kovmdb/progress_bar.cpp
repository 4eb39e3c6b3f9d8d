/*
 * Draws one in-place line with a percentage and the average MB/s since construction, only when the
 * descriptor is a terminal; update redraws only when the whole percentage changes, and end
 * finishes the line once, after which updates draw nothing.
 */
#include "progress_bar.h"

#include <unistd.h>

namespace kovmdb {

ProgressBar::ProgressBar(std::FILE* out, int fd)
    : out_(out), shown_(::isatty(fd) == 1), start_(std::chrono::steady_clock::now()) {}

void ProgressBar::update(std::uint64_t done, std::uint64_t total, std::uint64_t bytes) {
  if (!shown_ || ended_ || total == 0) return;
  if (done > total) done = total;
  // The percentage truncates: done 333 of total 1000 gives 33, and 33 * 30 / 100 fills 9 of the 30
  // cells.
  const int percent = static_cast<int>(done * 100 / total);
  if (percent == last_) return;
  last_ = percent;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double megabytes = static_cast<double>(bytes) / 1e6;
  constexpr int kWidth = 30;
  const int filled = percent * kWidth / 100;
  std::fprintf(out_, "\r[%.*s%*s] %3d %% %7.1f MB/s", filled, "##############################",
               kWidth - filled, "", percent, seconds > 0 ? megabytes / seconds : 0.0);
  open_ = true;
  if (done == total) end();
  std::fflush(out_);
}

void ProgressBar::end() {
  ended_ = true;
  if (!open_) return;
  open_ = false;
  std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace kovmdb
