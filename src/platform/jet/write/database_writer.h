// DatabaseWriter: writes a whole Jet 3 or Jet 4 database file from table
// schemas and rows, assigning every page number, row pointer and table Id
// itself and storing each one everywhere the file refers to it.
//
//   DatabaseWriter w(file, header);
//   id = w.declareTable(schema)   ... every table, MSysObjects first (page 2)
//   w.addRow(id, values[, keys])  ... rows of any table, in any order
//   w.finish()                    ... index trees, usage maps, tdefs, page 1, page 0
//
// Layout: page 0 header, page 1 global usage map, the tdef pages in the order
// the tables were declared (a definition longer than a page takes several),
// the pages of usage-map rows (every map row has the engine's fixed size:
// 69 bytes in Jet 4, 133 in Jet 3), then data and long-value (LVAL) pages as
// rows arrive, index pages, and last the bitmap pages of reference maps. A
// map whose pages do not fit an inline bitmap is a reference map.
//
// Rows go on the table's current data page until the next one does not fit.
// A Memo/OLE value is kept in the row when it is at most 64 bytes and the
// row still fits (an empty one always is: a header of length 0), else on an LVAL page of its column: one row when it fits a
// page, else a chain of pieces, each on a page of its own. Index entries are
// kept until finish(), then sorted by (key bytes, page, row) and
// packed into full leaves with as many node levels above them as needed.
// Beyond a memory limit they are sorted into runs in an unnamed scratch file
// and merged back at the end, so memory stays bounded whatever the size.
// The file is written through WritableFile at page offsets, pages gathered
// into runs of consecutive pages; pages of a file with a database key are
// RC4-encrypted as the format asks. Page 0 is written last.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/jet/format/bytes.h"
#include "platform/jet/format/format.h"
#include "platform/jet/write/code_page_encoder.h"
#include "platform/jet/write/data_page_builder.h"
#include "platform/jet/write/database_header_builder.h"
#include "platform/jet/write/file_system.h"
#include "platform/jet/write/page_write_behind.h"
#include "platform/jet/write/row_builder.h"
#include "platform/jet/write/table_schema.h"
#include "platform/status.h"

namespace kov::jet {

// Index entries held in memory before they go to the scratch file.
inline constexpr std::size_t kDefaultIndexMemoryLimit = 24u << 20;

// Longest Memo/OLE value kept inside its row.
inline constexpr std::size_t kMaxInlineLongValue = 64;

class DatabaseWriter {
  struct Table;

 public:
  // Requires: `file` is empty and outlives the writer.
  DatabaseWriter(WritableFile& file, DatabaseHeaderBuilder header);
  ~DatabaseWriter();
  DatabaseWriter(const DatabaseWriter&) = delete;
  DatabaseWriter& operator=(const DatabaseWriter&) = delete;

  JetVersion version() const { return version_; }
  std::uint32_t pageSize() const { return pageSize_; }

  // Declares a table and returns its Id, the page of its first tdef page.
  // kInvalidArgument once rows were added, or when the schema cannot be
  // written (see TableDefinitionBuilder::definition).
  Result<PageNumber> declareTable(TableSchema schema);
  // Makes logical index `logicalIndex` of `table` refer to table `related`.
  Status setRelatedTable(PageNumber table, std::size_t logicalIndex, PageNumber related);
  // The schema of a declared table, or null.
  const TableSchema* schema(PageNumber table) const;

  // Adds a row to `table` and returns its row pointer. values[i] is the
  // value of the schema's columns[i] in its stored form (ColumnValue); for a
  // Memo/OLE column it is the whole long value. `keys`, when not empty,
  // holds for each physical index the key bytes of the row's entry, written
  // as given (nullopt: no entry); when empty the keys are built from the
  // values (appendKeyColumn), leaving out rows whose columns are all NULL in
  // an index that ignores nulls.
  Result<std::uint32_t> addRow(PageNumber table, std::span<const ColumnValue> values,
                               std::span<const std::optional<Bytes>> keys = {});
  // Adds to physical index `index` of `table` an entry with key bytes `key`
  // naming the row at `rowPointer` (as addRow returned it). For a copy that
  // takes a table's entries from its existing index after its rows were
  // added with no keys (nullopt for every index).
  Status addIndexEntry(PageNumber table, std::size_t index, Bytes key, std::uint32_t rowPointer);

  // Takes entries of one physical index as addIndexEntry does, from a
  // thread of its own: sinks of different indexes may be made and fed on
  // different threads at once, while the writer takes no other call. Past
  // the memory limit a sink moves its own index's entries to the scratch
  // file once they are a quarter of the limit, so the entries held may pass
  // the limit by that much for each sink.
  class IndexSink {
   public:
    Status add(Bytes key, std::uint32_t rowPointer);

   private:
    friend class DatabaseWriter;
    IndexSink(DatabaseWriter& writer, Table& table, std::size_t index)
        : writer_(&writer), table_(&table), index_(index) {}
    DatabaseWriter* writer_;
    Table* table_;
    std::size_t index_;
  };
  Result<IndexSink> indexSink(PageNumber table, std::size_t index);
  // Adds a row as Jet leaves a deleted one: its bytes (and those of its long
  // values) stay on their pages flagged deleted; no index entry, not counted.
  Result<std::uint32_t> addDeletedRow(PageNumber table, std::span<const ColumnValue> values);

  // Writes everything still held. Requires: called once, last.
  Status finish();

  // Pages allocated so far (the file's page count after finish()).
  PageNumber pageCount() const { return next_; }
  // Bytes of the index entries added so far (to be written by finish()).
  std::uint64_t indexEntryBytes() const;
  // Index entries beyond `bytes` held in memory are sorted and moved to a
  // temporary file of `files` in `folder` (the system's temporary folder
  // when empty), which disappears with the writer; finish() merges them back.
  // Requires: `files` outlives the writer.
  void setIndexMemoryLimit(std::size_t bytes, std::filesystem::path folder = {},
                           FileSystem& files = FileSystem::posix());

 private:
  struct Table;
  struct MapRows;
  struct IndexChild;
  class IndexLevel;

  Status layOut();
  Status writePage(PageNumber n, std::vector<std::uint8_t> page);
  Status writePageBytes(PageNumber n, std::span<const std::uint8_t> page);
  Status flushPending();
  Result<std::uint32_t> add(PageNumber table, std::span<const ColumnValue> values,
                            std::span<const std::optional<Bytes>> keys, std::uint16_t flags);
  // The table declared at page `id`, or nullptr.
  Table* tableOf(PageNumber id);
  struct PageRun;
  Status roomFor(PageRun& run, std::uint32_t owner, std::size_t length);
  Result<std::uint32_t> placeRow(Table& t, const std::vector<std::uint8_t>& row,
                                 std::uint16_t flags);
  Result<std::uint32_t> placeLongValue(Table& t, std::size_t lvColumn, Bytes value,
                                       std::uint8_t* header, std::uint16_t flags);
  void holdEntry(Table& t, std::size_t index, Bytes key, std::uint32_t rowPointer);
  Status spillIndex(Table& t, std::size_t index);
  Status buildIndexes(Table& t);
  Status buildIndex(Table& t, std::size_t index);
  Result<std::vector<IndexChild>> writeLeaves(Table& t, std::size_t index);
  Result<std::vector<IndexChild>> writeNodeLevel(Table& t, std::size_t index,
                                                 const std::vector<IndexChild>& children,
                                                 std::uint8_t height);
  Status spill();
  Status writeScratch(const std::vector<std::uint8_t>& bytes);
  Result<std::vector<std::uint8_t>> mapRow(const std::vector<PageNumber>& pages);
  Status writeGlobalMap();

  WritableFile& file_;
  DatabaseHeaderBuilder header_;
  JetVersion version_;
  std::uint32_t pageSize_;
  std::uint32_t databaseKey_;
  CodePageEncoder names_;
  std::vector<std::unique_ptr<Table>> tables_;
  std::map<PageNumber, Table*> byId_;
  Table* lastTable_ = nullptr;        // the table found last: rows come a table at a time
  std::vector<PageNumber> mapPages_;  // pages holding the usage-map rows, in row order
  bool laidOut_ = false;
  bool finished_ = false;
  PageNumber next_ = 2;  // pages 0 and 1 are the header and the global map
  // Scratch of add(), kept from row to row: the encoded row, where its
  // variable slots start, the values as stored and their long-value headers.
  std::vector<std::uint8_t> rowBuffer_;
  std::vector<std::size_t> slotStarts_;
  std::vector<ColumnValue> storedValues_;
  std::vector<std::array<std::uint8_t, long_value::kHeaderLength + kMaxInlineLongValue>>
      longValueHeaders_;
  // Pages written but not yet handed to the file, which goes on with the
  // writer's work while it writes them.
  std::vector<PageNumber> pendingPages_;
  std::vector<std::uint8_t> pendingBytes_;
  std::size_t indexMemoryLimit_ = kDefaultIndexMemoryLimit;
  std::atomic<std::size_t> held_ = 0;          // bytes of entries in memory
  std::mutex scratchMutex_;                    // the scratch file, its end and creation
  std::filesystem::path scratchFolder_;
  FileSystem* files_ = &FileSystem::posix();
  std::unique_ptr<TemporaryFile> scratch_;
  std::uint64_t scratchEnd_ = 0;
  PageWriteBehind writeBehind_;  // last: stopped before the rest goes
};

}  // namespace kov::jet
