// PageWriteBehind: batches reach the file in the order given, each sorted
// with runs of consecutive pages in one write and a page given twice written
// as its later copy; the first failed write is reported by every later call
// and nothing is written after it.
#include "platform/jet/write/page_write_behind.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/jet/write/memory_file.h"

namespace kov::jet {
namespace {

constexpr std::uint32_t kPage = 16;  // small pages: the writer does not care

// A file in memory that records its writes and can fail the n-th.
class RecordingFile final : public WritableFile {
 public:
  explicit RecordingFile(int failAt = -1) : failAt_(failAt) {}
  Status writeAt(std::uint64_t offset, Bytes data) override {
    std::lock_guard lock(mutex_);
    if (static_cast<int>(writes_.size()) == failAt_) {
      writes_.push_back({offset, 0});
      return fileFailure(ENOSPC);
    }
    writes_.push_back({offset, data.size()});
    return stored_.writeAt(offset, data);
  }
  Status sync() override { return Status::OK(); }
  Status close() override { return Status::OK(); }

  std::vector<std::pair<std::uint64_t, std::size_t>> writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  std::vector<std::uint8_t> bytes() {
    std::lock_guard lock(mutex_);
    return stored_.bytes();
  }

 private:
  std::mutex mutex_;
  int failAt_;
  std::vector<std::pair<std::uint64_t, std::size_t>> writes_;  // offset, size
  MemoryFile stored_;
};

// A batch: each page filled with its tag.
struct Batch {
  std::vector<PageNumber> pages;
  std::vector<std::uint8_t> bytes;
};
Batch batch(std::vector<std::pair<PageNumber, std::uint8_t>> pages) {
  Batch b;
  for (auto [page, tag] : pages) {
    b.pages.push_back(page);
    b.bytes.insert(b.bytes.end(), kPage, tag);
  }
  return b;
}

TEST(PageWriteBehindTest, WritesBatchesInOrderSortedInRunsWithTheLaterCopyOfAPage) {
  RecordingFile file;
  {
    PageWriteBehind behind(file, kPage);
    // In order: one write. Scattered, with page 5 twice: runs 2-3 and 5-6.
    Batch first = batch({{0, 'a'}, {1, 'b'}, {2, 'c'}});
    Batch second = batch({{6, 'f'}, {5, 'x'}, {3, 'd'}, {2, 'y'}, {5, 'e'}});
    ASSERT_TRUE(behind.submit(first.pages, first.bytes).ok());
    EXPECT_TRUE(first.pages.empty());
    EXPECT_TRUE(first.bytes.empty());
    ASSERT_TRUE(behind.submit(second.pages, second.bytes).ok());
    ASSERT_TRUE(behind.drain().ok());
  }
  const std::vector<std::pair<std::uint64_t, std::size_t>> writes = {
      {0, 3 * kPage}, {2 * kPage, 2 * kPage}, {5 * kPage, 2 * kPage}};
  EXPECT_EQ(file.writes(), writes);
  std::vector<std::uint8_t> expected;
  for (char tag : std::string("abyd\0ef", 7)) expected.insert(expected.end(), kPage, tag);
  EXPECT_EQ(file.bytes(), expected);
}

TEST(PageWriteBehindTest, TheFirstFailedWriteIsReportedByEveryLaterCallAndEndsTheWriting) {
  // The second write fails: the second batch's first run.
  RecordingFile file(1);
  PageWriteBehind behind(file, kPage);
  Batch first = batch({{0, 'a'}});
  Batch second = batch({{4, 'b'}, {2, 'c'}});
  Batch third = batch({{7, 'd'}});
  ASSERT_TRUE(behind.submit(first.pages, first.bytes).ok());
  ASSERT_TRUE(behind.submit(second.pages, second.bytes).ok());
  const Status refused = behind.submit(third.pages, third.bytes);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.systemError(), ENOSPC);
  EXPECT_TRUE(third.pages.empty());
  EXPECT_EQ(behind.drain().systemError(), ENOSPC);
  const std::vector<std::pair<std::uint64_t, std::size_t>> writes = {{0, kPage}, {2 * kPage, 0}};
  EXPECT_EQ(file.writes(), writes);
}

}  // namespace
}  // namespace kov::jet
