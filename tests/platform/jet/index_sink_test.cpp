// DatabaseWriter::IndexSink: the entries of two indexes added at once from
// two threads, with so little memory that both keep moving runs to the
// scratch file, give the bytes of the same entries added in turn.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/jet/write/database_writer.h"
#include "platform/jet/write/empty_database_builder.h"
#include "platform/jet/write/memory_file.h"

namespace kov::jet {
namespace {

using Bin = std::vector<std::uint8_t>;
constexpr int kRows = 12000;

Bin key(int r) {
  const auto u = static_cast<std::uint32_t>(r);
  return {0x7F, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
          static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
}

// Row order(i, k) is the k-th entry of index i: index 0 in key order, index
// 1 out of it (its runs are merged).
int order(int index, int k) { return index == 0 ? k : static_cast<int>((k * 7919L) % kRows); }

// A table of kRows rows whose two indexes get their entries through sinks
// on two threads (`together`) or through addIndexEntry in turn.
Bin write(bool together, std::size_t indexMemory, std::uint64_t* entryBytes) {
  EmptyDatabaseSettings settings;
  settings.version = JetVersion::kJet4;
  settings.creationDate = 45123.25;
  auto header = newDatabaseHeader(settings);
  EXPECT_TRUE(header.ok());
  MemoryFile file;
  DatabaseWriter w(file, std::move(*header));
  w.setIndexMemoryLimit(indexMemory);
  TableSchema s;
  s.name = "Entradas";
  s.columns = {makeColumn("Id", column_type::kLong, 4, column_flag::kFixed)};
  layOutColumns(s.columns);
  s.physicalIndexes = {PhysicalIndex{{{0, true}}, 0, kNoPage, 0, 0},
                       PhysicalIndex{{{0, true}}, 0, kNoPage, 0, 0}};
  for (std::uint32_t i = 0; i < 2; ++i) {
    LogicalIndex l;
    l.name = "Id" + std::to_string(i);
    l.number = i;
    l.physicalIndex = i;
    s.logicalIndexes.push_back(l);
  }
  auto id = w.declareTable(s);
  EXPECT_TRUE(id.ok());
  std::vector<std::uint32_t> rows;
  const std::vector<std::optional<Bytes>> noKeys(2);
  for (int r = 0; r < kRows; ++r) {
    const Bin value = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8), 0, 0};
    const std::vector<ColumnValue> values = {{true, value}};
    auto added = w.addRow(*id, values, noKeys);
    EXPECT_TRUE(added.ok());
    rows.push_back(added.ok() ? *added : 0);
  }
  if (together) {
    auto fill = [&](std::size_t index) {
      auto sink = w.indexSink(*id, index);
      ASSERT_TRUE(sink.ok());
      for (int k = 0; k < kRows; ++k) {
        const int r = order(static_cast<int>(index), k);
        ASSERT_TRUE(sink->add(key(r), rows[static_cast<std::size_t>(r)]).ok());
      }
    };
    std::thread second([&] { fill(1); });
    fill(0);
    second.join();
  } else {
    for (std::size_t index = 0; index < 2; ++index)
      for (int k = 0; k < kRows; ++k) {
        const int r = order(static_cast<int>(index), k);
        EXPECT_TRUE(w.addIndexEntry(*id, index, key(r), rows[static_cast<std::size_t>(r)]).ok());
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
