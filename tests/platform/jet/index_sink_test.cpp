// DatabaseWriter::IndexSink: the entries of two indexes added at once from
// two threads, with so little memory that both keep moving runs to the
// scratch file, give the bytes of the same entries added in turn.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "entry_table.h"
#include "platform/jet/write/database_writer.h"
#include "platform/jet/write/memory_file.h"

namespace kov::jet {
namespace {

using Bin = std::vector<std::uint8_t>;
constexpr int kRows = 12000;

// The row whose entry is the k-th of index i: index 0 in key order, index
// 1 out of it (its runs are merged).
int order(std::size_t index, int k) {
  return index == 0 ? k : static_cast<int>((k * 7919L) % kRows);
}

// The entry table's two indexes filled through sinks on two threads
// (`together`) or through addIndexEntry in turn.
Bin write(bool together, std::size_t indexMemory, std::uint64_t* entryBytes) {
  MemoryFile file;
  DatabaseWriter w(file, entry_table::header());
  w.setIndexMemoryLimit(indexMemory);
  PageNumber id = kNoPage;
  const std::vector<std::uint32_t> rows = entry_table::declare(w, 2, kRows, id);
  auto pointer = [&](int r) { return rows[static_cast<std::size_t>(r)]; };
  if (together) {
    auto fill = [&](std::size_t index) {
      auto sink = w.indexSink(id, index);
      ASSERT_TRUE(sink.ok());
      for (int k = 0; k < kRows; ++k) {
        const int r = order(index, k);
        ASSERT_TRUE(sink->add(entry_table::key(r), pointer(r)).ok());
      }
    };
    std::thread second([&] { fill(1); });
    fill(0);
    second.join();
  } else {
    for (std::size_t index = 0; index < 2; ++index)
      for (int k = 0; k < kRows; ++k) {
        const int r = order(index, k);
        EXPECT_TRUE(w.addIndexEntry(id, index, entry_table::key(r), pointer(r)).ok());
      }
  }
  EXPECT_TRUE(w.finish().ok());
  *entryBytes = w.indexEntryBytes();
  return file.bytes();
}

TEST(IndexSinkTest, TwoIndexesAtOnceGiveTheBytesOfOneAfterTheOther) {
  std::uint64_t inTurn = 0, together = 0;
  const Bin expected = write(false, kDefaultIndexMemoryLimit, &inTurn);
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE("intento " + std::to_string(attempt));
    EXPECT_TRUE(write(true, 16 * 1024, &together) == expected);
    EXPECT_EQ(together, inTurn);
  }
}

}  // namespace
}  // namespace kov::jet
