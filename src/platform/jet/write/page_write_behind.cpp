/*
 * Writes batches of pages on a background thread, handing them over one at a time under one mutex
 * and condition variable. submit waits until busy_ is false, swaps the caller's vectors with the
 * cleared ones of the last batch and wakes run. run calls write outside the lock, then keeps the
 * first failure and clears busy_. drain waits the same way. The destructor sets stop_, so run
 * returns once no batch is pending.
 */
#include "platform/jet/write/page_write_behind.h"

#include <algorithm>
#include <new>
#include <numeric>

namespace kov::jet {

PageWriteBehind::PageWriteBehind(WritableFile& file, std::uint32_t pageSize)
    : file_(file), pageSize_(pageSize) {}

PageWriteBehind::~PageWriteBehind() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Status PageWriteBehind::submit(std::vector<PageNumber>& pages, std::vector<std::uint8_t>& bytes) {
  std::unique_lock lock(mutex_);
  // Waiting here keeps one batch in flight. After the swap the caller holds the previous batch's
  // buffers, which run has cleared, ready for reuse.
  changed_.wait(lock, [&] { return !busy_; });
  if (!failure_.ok()) {
    pages.clear();
    bytes.clear();
    return failure_;
  }
  if (pages.empty()) return Status::OK();
  pages_.swap(pages);
  bytes_.swap(bytes);
  busy_ = true;
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  lock.unlock();
  changed_.notify_all();
  return Status::OK();
}

Status PageWriteBehind::drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
  return failure_;
}

void PageWriteBehind::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return busy_ || stop_; });
    // With stop_ set and no batch pending the thread exits; a batch already handed over is still
    // written before the destructor's join returns.
    if (!busy_) return;
    lock.unlock();
    Status s;
    try {
      s = write();
    } catch (const std::bad_alloc&) {
      s = Error(ErrorCode::kIoError, "No hay memoria suficiente para escribir la base de datos.");
    }
    lock.lock();
    if (!s.ok() && failure_.ok()) failure_ = std::move(s);
    pages_.clear();
    bytes_.clear();
    busy_ = false;
    changed_.notify_all();
  }
}

Status PageWriteBehind::write() {
  const std::size_t count = pages_.size();
  std::vector<std::size_t>& order = order_;
  order.resize(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return pages_[a] < pages_[b]; });
  std::vector<std::size_t>& run = slots_;
  std::size_t k = 0;
  while (k < count) {
    run.clear();
    const PageNumber first = pages_[order[k]];
    PageNumber next = first;
    while (k < count) {
      std::size_t slot = order[k];
      const PageNumber page = pages_[slot];
      if (page != next) break;
      while (k + 1 < count && pages_[order[k + 1]] == page) slot = order[++k];
      run.push_back(slot);
      ++next;
      ++k;
    }
    // Pages given in order lie together already: written from where they are.
    Bytes bytes;
    // Slots 3, 4, 5 holding pages 10 to 12 already lie together in bytes_ and are written in
    // place. Slots 5, 3 holding pages 10, 11 are first copied into run_.
    if (run.back() - run.front() + 1 == run.size() && std::is_sorted(run.begin(), run.end())) {
      bytes = Bytes(bytes_).subspan(run.front() * pageSize_, run.size() * pageSize_);
    } else {
      run_.clear();
      for (const std::size_t slot : run) {
        const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(slot * pageSize_);
        run_.insert(run_.end(), from, from + pageSize_);
      }
      bytes = Bytes(run_);
    }
    KOV_RETURN_IF_ERROR(file_.writeAt(static_cast<std::uint64_t>(first) * pageSize_, bytes));
    unsynced_ += bytes.size();
  }
  // The disk starts on what is written every few megabytes, beside the copy,
  // instead of taking it all at the end.
  if (unsynced_ >= kSyncEvery) {
    file_.startSync();
    unsynced_ = 0;
  }
  return Status::OK();
}

}  // namespace kov::jet
