// How far a maintenance run has come, in pages, for a progress bar.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "platform/jet/read/page_reader.h"

namespace kov::jet::copy {

// Pages done of pages total, told to `report` (when set) as the work goes.
class Progress {
 public:
  using Report = std::function<void(std::uint64_t done, std::uint64_t total)>;
  Progress(const Report& report, std::uint64_t total) : report_(report), total_(total) {}
  void advance(std::uint64_t pages) {
    done_ = std::min(total_, done_ + pages);
    if (report_) report_(done_, total_);
  }
  void to(std::uint64_t done) { advance(done > done_ ? done - done_ : 0); }
  std::uint64_t total() const { return total_; }

 private:
  const Report& report_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
};

// How far one pass over a file has come, told to `progress` as a share of
// the span [from, from + span) of its total: the pages the pass's reader has
// read since the pass began, of the file's pages (long values and indexes
// included), told every few dozen pages.
class PassProgress {
 public:
  PassProgress(Progress& progress, const PageReader& reader, std::uint64_t from, std::uint64_t span)
      : progress_(progress), reader_(reader), from_(from), span_(span), base_(reader.pagesRead()) {}
  // Pages read for the pass so far by a second reader (made for it).
  void second(std::uint64_t pages) { second_ = pages; }
  void tick() {
    if (pagesRead() - told_ >= 64) tell();
  }
  void tell() {
    told_ = pagesRead();
    const std::uint64_t pages = std::max<std::uint64_t>(1, reader_.pageCount());
    progress_.to(from_ + std::min(span_, told_ * span_ / pages));
  }

 private:
  std::uint64_t pagesRead() const { return reader_.pagesRead() - base_ + second_; }

  Progress& progress_;
  const PageReader& reader_;
  std::uint64_t second_ = 0;
  std::uint64_t from_, span_;
  std::uint64_t base_;
  std::uint64_t told_ = 0;
};

}  // namespace kov::jet::copy
