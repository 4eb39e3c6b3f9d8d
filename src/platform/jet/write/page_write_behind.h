// PageWriteBehind: pages on their way to a file, written on a thread of its
// own while the writer gathers the next batch. One batch is in flight at a
// time; the pages of a batch go out sorted, runs of consecutive pages in one
// write each, and of a page given twice in a batch the later copy wins.
// Batches are written in the order given. The first failure is kept: later
// batches are dropped and every call reports it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/jet/format/format.h"
#include "platform/jet/write/file_system.h"
#include "platform/status.h"

namespace kov::jet {

class PageWriteBehind {
 public:
  PageWriteBehind(WritableFile& file, std::uint32_t pageSize);
  // Waits for the batch in flight.
  ~PageWriteBehind();
  PageWriteBehind(const PageWriteBehind&) = delete;
  PageWriteBehind& operator=(const PageWriteBehind&) = delete;

  // Hands over a batch: `pages[k]` is stored at bytes [k * pageSize, ...).
  // Both come back empty (holding the buffers of an earlier batch). Waits
  // while the batch before is being written.
  Status submit(std::vector<PageNumber>& pages, std::vector<std::uint8_t>& bytes);
  // Waits until every batch handed over is written.
  Status drain();

 private:
  void run();
  Status write();

  WritableFile& file_;
  const std::uint32_t pageSize_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;  // a batch is in flight
  bool stop_ = false;
  Status failure_;
  std::vector<PageNumber> pages_;  // the batch in flight
  std::vector<std::uint8_t> bytes_;
  // Scratch of write(), kept from batch to batch: the batch's slots by page,
  // one run's slots, and a run gathered from scattered pages.
  std::vector<std::size_t> order_;
  std::vector<std::size_t> slots_;
  std::vector<std::uint8_t> run_;
  std::uint64_t unsynced_ = 0;     // bytes written since the disk was last started
  static constexpr std::uint64_t kSyncEvery = 16u << 20;
  std::thread thread_;             // started with the first batch
};

}  // namespace kov::jet
