#include "platform/jet/write/database_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/jet/format/rc4.h"
#include "platform/jet/write/index_key_builder.h"
#include "platform/jet/write/index_membership.h"
#include "platform/jet/write/index_page_builder.h"
#include "platform/jet/write/table_definition_builder.h"
#include "platform/jet/write/usage_map_builder.h"

namespace kov::jet {
namespace {

Error invalid(std::string message) {
  return Error(ErrorCode::kInvalidArgument, std::move(message));
}

// Largest row of long-value data (one piece of a chain includes its 4-byte
// next pointer): page size - 20 (Jet 4) or - 16 (Jet 3).
std::size_t maxLongValueRow(JetVersion v) {
  return v == JetVersion::kJet4 ? kJet4PageSize - 20 : kJet3PageSize - 16;
}

void putLongValueHeader(std::uint8_t* h, std::size_t length, std::uint8_t kind,
                        std::uint32_t pointer) {
  const auto word = static_cast<std::uint32_t>(length) | (static_cast<std::uint32_t>(kind) << 24);
  std::memset(h, 0, long_value::kHeaderLength);
  for (int i = 0; i < 4; ++i) h[i] = static_cast<std::uint8_t>(word >> (8 * i));
  for (int i = 0; i < 4; ++i) h[long_value::kPointerOffset + i] = static_cast<std::uint8_t>(pointer >> (8 * i));
}

// Pages gathered before they are written.
constexpr std::size_t kPendingPages = 64;

// Index entries of one physical index: key bytes in one buffer.
struct IndexEntries {
  struct Ref {
    std::uint64_t offset;
    std::uint32_t length;
    std::uint32_t rowPointer;
  };
  std::vector<std::uint8_t> keys;
  std::vector<Ref> refs;
  std::size_t held = 0;  // bytes of the two buffers, spare capacity included

  Bytes key(const Ref& r) const { return Bytes(keys.data() + r.offset, r.length); }
};

// Orders entries by key bytes (a prefix first), then row pointer.
int compareEntries(Bytes a, std::uint32_t pa, Bytes b, std::uint32_t pb) {
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return pa < pb ? -1 : pa > pb ? 1 : 0;
}

void sortEntries(IndexEntries& e) {
  auto less = [&e](const IndexEntries::Ref& a, const IndexEntries::Ref& b) {
    return compareEntries(e.key(a), a.rowPointer, e.key(b), b.rowPointer) < 0;
  };
  // A copy adds the entries of an index in order already.
  if (!std::is_sorted(e.refs.begin(), e.refs.end(), less)) std::sort(e.refs.begin(), e.refs.end(), less);
}

// A sorted run of entries moved to the scratch file: [length: 2][key][row pointer: 4] each.
struct Run {
  std::uint64_t begin, end;
};

// The runs of one index, and the last entry of the last one. A copy adds an
// index's entries in order, so each run then follows the one before it: such
// runs are read one after the other, not merged.
struct Runs {
  // Runs that follow one another, read as one sorted sequence.
  using Chain = std::vector<Run>;
  std::vector<Chain> chains;
  std::vector<std::uint8_t> lastKey;
  std::uint32_t lastPointer = 0;

  // Whether entries from (key, pointer) on come after every entry in the runs.
  bool followedBy(Bytes key, std::uint32_t pointer) const {
    return !chains.empty() && compareEntries(lastKey, lastPointer, key, pointer) < 0;
  }
};

// One sorted source of entries: a chain of runs read back in blocks, one run
// after the other, then (when given) the entries still in memory.
class EntrySource {
 public:
  EntrySource(const ReadableFile* file, Runs::Chain chain, const IndexEntries* memory)
      : memory_(memory), file_(file), chain_(std::move(chain)) {
    nextRun();
  }

  // Moves to the next entry; false at the end (or on a read failure, in `failure`).
  bool advance() {
    while (run_ <= chain_.size()) {
      if (!fill(2)) {
        if (!failure_.ok() || !nextRun()) break;
        continue;
      }
      const std::size_t length = le16(buffer_.data() + at_);
      if (!fill(2 + length + 4)) {
        if (failure_.ok()) failure_ = fileFailure(EIO);  // an entry cut short
        return false;
      }
      key_ = Bytes(buffer_.data() + at_ + 2, length);
      pointer_ = le32(buffer_.data() + at_ + 2 + length);
      at_ += 2 + length + 4;
      return true;
    }
    if (!failure_.ok() || !memory_ || next_ >= memory_->refs.size()) return false;
    const auto& r = memory_->refs[next_++];
    key_ = memory_->key(r);
    pointer_ = r.rowPointer;
    return true;
  }
  Bytes key() const { return key_; }
  std::uint32_t pointer() const { return pointer_; }
  // The read that failed, or ok.
  const Status& failure() const { return failure_; }

 private:
  // Starts reading the next run of the chain; false past the last one.
  bool nextRun() {
    if (at_ != buffer_.size() && failure_.ok()) failure_ = fileFailure(EIO);  // a run cut short
    buffer_.clear();
    at_ = 0;
    if (run_ >= chain_.size()) {
      run_ = chain_.size() + 1;
      return false;
    }
    pos_ = chain_[run_].begin;
    end_ = chain_[run_].end;
    ++run_;
    return true;
  }
  // Makes `n` bytes available from at_; false at the end of the run.
  bool fill(std::size_t n) {
    if (buffer_.size() - at_ >= n) return true;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ = 0;
    while (buffer_.size() < n && pos_ < end_) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end_ - pos_));
      const std::size_t have = buffer_.size();
      buffer_.resize(have + want);
      auto got = file_->readAt(pos_, std::span<std::uint8_t>(buffer_.data() + have, want));
      if (!got.ok() || *got == 0) {
        failure_ = got.ok() ? fileFailure(EIO) : got.status();  // a run cut short
        buffer_.resize(have);
        return false;
      }
      buffer_.resize(have + *got);
      pos_ += *got;
    }
    return buffer_.size() >= n;
  }

  static constexpr std::size_t kBlock = 64 * 1024;
  const IndexEntries* memory_ = nullptr;
  std::size_t next_ = 0;
  const ReadableFile* file_ = nullptr;
  Runs::Chain chain_;
  std::size_t run_ = 0;  // of the next run to read; past the end when done
  std::uint64_t pos_ = 0, end_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0;
  Bytes key_;
  std::uint32_t pointer_ = 0;
  Status failure_ = Status::OK();
};

// The entries of one index in order, merged from its sorted sources.
class EntryMerge {
 public:
  EntryMerge(const ReadableFile* scratch, const Runs& runs, const IndexEntries& memory) {
    // The entries in memory go on from the last chain when they follow it.
    const bool memoryFollows =
        !memory.refs.empty() &&
        runs.followedBy(memory.key(memory.refs.front()), memory.refs.front().rowPointer);
    for (std::size_t c = 0; c < runs.chains.size(); ++c) {
      const bool last = c + 1 == runs.chains.size();
      sources_.emplace_back(scratch, runs.chains[c], last && memoryFollows ? &memory : nullptr);
    }
    if (!memoryFollows) sources_.emplace_back(scratch, Runs::Chain{}, &memory);
    for (std::size_t k = 0; k < sources_.size(); ++k) live_.push_back(sources_[k].advance());
  }

  // The source holding the smallest entry, or nullptr when all are done.
  EntrySource* head() {
    EntrySource* best = nullptr;
    for (std::size_t k = 0; k < sources_.size(); ++k) {
      if (live_[k] && (!best || compareEntries(sources_[k].key(), sources_[k].pointer(),
                                               best->key(), best->pointer()) < 0)) {
        best = &sources_[k];
      }
    }
    return best;
  }
  // Moves `source`, as head() gave it, past its entry.
  void pop(EntrySource* source) {
    live_[static_cast<std::size_t>(source - sources_.data())] = source->advance();
  }
  // The failure of a run that could not be read back, or ok.
  Status failure() const {
    for (const EntrySource& s : sources_)
      if (!s.failure().ok()) return s.failure();
    return Status::OK();
  }

 private:
  std::vector<EntrySource> sources_;
  std::vector<bool> live_;
};

// Counts the distinct keys among entries given in order.
class DistinctKeys {
 public:
  // False when the entry repeats the one before, key and row pointer.
  bool add(Bytes key, std::uint32_t pointer) {
    const bool sameKey = !first_ && key.size() == previous_.size() &&
                         std::memcmp(key.data(), previous_.data(), key.size()) == 0;
    if (sameKey && pointer == previousPointer_) return false;
    if (!sameKey) ++count_;
    first_ = false;
    previous_.assign(key.begin(), key.end());
    previousPointer_ = pointer;
    return true;
  }
  std::uint32_t count() const { return count_; }

 private:
  std::vector<std::uint8_t> previous_;
  std::uint32_t previousPointer_ = 0;
  bool first_ = true;
  std::uint32_t count_ = 0;
};

}  // namespace

// One open data page and the pages already written for the same owner.
struct DatabaseWriter::PageRun {
  std::optional<DataPageBuilder> page;
  PageNumber number = kNoPage;
  std::vector<PageNumber> pages;  // ascending
};

struct DatabaseWriter::MapRows {
  std::uint32_t owned = 0, freeSpace = 0;
};

struct DatabaseWriter::Table {
  TableSchema schema;
  PageNumber id = kNoPage;
  std::vector<PageNumber> tdefPages;
  MapRows maps;
  std::vector<std::size_t> longValueColumns;  // positions in schema.columns
  std::vector<MapRows> longValueMaps;          // same order
  std::vector<std::uint32_t> indexMaps;        // per physical index
  PageRun data;
  std::vector<PageRun> longValues;             // per long-value column
  std::vector<IndexEntries> entries;           // per physical index
  std::vector<std::uint64_t> entryBytes;       // per physical index: of all entries added
  std::vector<Runs> runs;                      // per physical index, in the scratch file
  std::vector<PageNumber> roots;
  std::vector<std::vector<PageNumber>> indexPages;
  std::vector<std::uint32_t> distinctKeys;
  std::uint32_t rows = 0;
};

DatabaseWriter::DatabaseWriter(WritableFile& file, DatabaseHeaderBuilder header)
    : file_(file),
      header_(std::move(header)),
      version_(header_.version()),
      pageSize_(header_.pageSize()),
      databaseKey_(header_.databaseKey()),
      names_(header_.codePage()),
      writeBehind_(file, pageSize_) {}

DatabaseWriter::~DatabaseWriter() = default;

const TableSchema* DatabaseWriter::schema(PageNumber table) const {
  auto it = byId_.find(table);
  return it == byId_.end() ? nullptr : &it->second->schema;
}

Result<PageNumber> DatabaseWriter::declareTable(TableSchema schema) {
  if (laidOut_) return invalid("Las tablas se declaran antes de la primera fila");
  auto t = std::make_unique<Table>();
  t->schema = std::move(schema);
  auto definition = TableDefinitionBuilder(t->schema, version_, &names_).definition();
  if (!definition.ok()) return definition.error();
  const std::size_t pages = TableDefinitionBuilder::pagesFor(definition->size(), version_);
  for (std::size_t i = 0; i < pages; ++i) t->tdefPages.push_back(next_++);
  t->id = t->tdefPages.front();
  for (std::size_t i = 0; i < t->schema.columns.size(); ++i) {
    if (t->schema.columns[i].isLongValue()) t->longValueColumns.push_back(i);
  }
  t->longValueMaps.resize(t->longValueColumns.size());
  t->longValues.resize(t->longValueColumns.size());
  const std::size_t indexes = t->schema.physicalIndexes.size();
  t->indexMaps.resize(indexes);
  t->entries.resize(indexes);
  t->entryBytes.resize(indexes);
  t->runs.resize(indexes);
  t->roots.resize(indexes);
  t->indexPages.resize(indexes);
  t->distinctKeys.resize(indexes);
  const PageNumber id = t->id;
  byId_[id] = t.get();
  tables_.push_back(std::move(t));
  return id;
}

Status DatabaseWriter::setRelatedTable(PageNumber table, std::size_t logicalIndex,
                                       PageNumber related) {
  auto it = byId_.find(table);
  if (it == byId_.end() || logicalIndex >= it->second->schema.logicalIndexes.size()) {
    return invalid("Índice lógico inexistente");
  }
  it->second->schema.logicalIndexes[logicalIndex].relatedTable = related;
  return Status::OK();
}

// Gives every usage map its row: per table owned pages, free space, two per
// Memo/OLE column, one per index, on as many map pages as they need.
Status DatabaseWriter::layOut() {
  if (laidOut_) return Status::OK();
  laidOut_ = true;
  const std::size_t rowLength = usage_map::kInlineBitmapOffset + UsageMapBuilder::bitmapLength(version_);
  const std::size_t perPage = std::min<std::size_t>(
      data_page::kMaxRows, (DataPageBuilder(0, version_).freeSpace()) / (rowLength + 2));
  std::size_t used = perPage;
  auto next = [&]() -> std::uint32_t {
    if (used == perPage) {
      mapPages_.push_back(next_++);
      used = 0;
    }
    return makeRowPointer(mapPages_.back(), static_cast<std::uint32_t>(used++));
  };
  for (auto& t : tables_) {
    t->maps.owned = next();
    t->maps.freeSpace = next();
    for (auto& lv : t->longValueMaps) {
      lv.owned = next();
      lv.freeSpace = next();
    }
    for (auto& m : t->indexMaps) m = next();
  }
  return Status::OK();
}

Status DatabaseWriter::writePageBytes(PageNumber n, std::span<const std::uint8_t> page) {
  if (n == 0) {
    KOV_RETURN_IF_ERROR(flushPending());
    KOV_RETURN_IF_ERROR(writeBehind_.drain());
    return file_.writeAt(0, page);
  }
  const std::size_t at = pendingBytes_.size();
  pendingBytes_.insert(pendingBytes_.end(), page.begin(), page.end());
  pendingPages_.push_back(n);
  if (databaseKey_ != 0) {
    const std::uint32_t k = databaseKey_ ^ n;
    const std::uint8_t key[4] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8),
                                 static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 24)};
    rc4Apply(key, std::span<std::uint8_t>(pendingBytes_.data() + at, page.size()));
  }
  if (pendingPages_.size() >= kPendingPages) return flushPending();
  return Status::OK();
}

Status DatabaseWriter::flushPending() { return writeBehind_.submit(pendingPages_, pendingBytes_); }

Status DatabaseWriter::writePage(PageNumber n, std::vector<std::uint8_t> page) {
  return writePageBytes(n, page);
}

DatabaseWriter::Table* DatabaseWriter::tableOf(PageNumber id) {
  if (lastTable_ && lastTable_->id == id) return lastTable_;
  auto it = byId_.find(id);
  if (it == byId_.end()) return nullptr;
  lastTable_ = it->second;
  return lastTable_;
}

// Makes room in the run for a row of `length` bytes: a full page is written
// and its builder begun again as the run's next page; a run without a page
// gets one.
Status DatabaseWriter::roomFor(PageRun& run, std::uint32_t owner, std::size_t length) {
  if (!run.page) {
    run.page.emplace(owner, version_);
  } else if (run.page->rowCount() >= data_page::kMaxRows || length + 2 > run.page->freeSpace()) {
    KOV_RETURN_IF_ERROR(writePageBytes(run.number, run.page->finish()));
    run.page->reset();
  } else {
    return Status::OK();
  }
  run.number = next_++;
  run.pages.push_back(run.number);
  return Status::OK();
}

Result<std::uint32_t> DatabaseWriter::placeRow(Table& t, const std::vector<std::uint8_t>& row,
                                               std::uint16_t flags) {
  PageRun& run = t.data;
  KOV_RETURN_IF_ERROR(roomFor(run, t.id, row.size()));
  auto r = run.page->addRow(row, flags);
  if (!r.ok()) return r.error();
  return makeRowPointer(run.number, *r);
}

// Stores a long value out of its row and fills the 12-byte `header`.
Result<std::uint32_t> DatabaseWriter::placeLongValue(Table& t, std::size_t lv, Bytes value,
                                                     std::uint8_t* header, std::uint16_t flags) {
  PageRun& run = t.longValues[lv];
  const std::size_t maxRow = maxLongValueRow(version_);
  if (value.size() > long_value::kLengthMask) return invalid("Valor largo demasiado grande");
  if (value.size() <= maxRow) {
    KOV_RETURN_IF_ERROR(roomFor(run, data_page::kLongValueOwner, value.size()));
    auto r = run.page->addRow(value, flags);
    if (!r.ok()) return r.error();
    const std::uint32_t pointer = makeRowPointer(run.number, *r);
    putLongValueHeader(header, value.size(), long_value::kSingleRow, pointer);
    return pointer;
  }
  // A chain: piece i alone on page first + i, row 0, pointing at the next.
  const std::size_t piece = maxRow - 4;
  const std::size_t pieces = (value.size() + piece - 1) / piece;
  const PageNumber first = next_;
  next_ += static_cast<PageNumber>(pieces);
  std::vector<std::uint8_t> row;
  for (std::size_t i = 0; i < pieces; ++i) {
    const PageNumber page = first + static_cast<PageNumber>(i);
    const std::size_t n = std::min(piece, value.size() - i * piece);
    row.assign(4, 0);
    if (i + 1 < pieces) putU32(row, 0, makeRowPointer(page + 1, 0));
    row.insert(row.end(), value.begin() + static_cast<std::ptrdiff_t>(i * piece),
               value.begin() + static_cast<std::ptrdiff_t>(i * piece + n));
    DataPageBuilder p(data_page::kLongValueOwner, version_);
    auto r = p.addRow(row, flags);
    if (!r.ok()) return r.error();
    KOV_RETURN_IF_ERROR(writePageBytes(page, p.finish()));
    // Chain pages are full; they sit in the column's map between its shared pages.
    run.pages.insert(std::upper_bound(run.pages.begin(), run.pages.end(), page), page);
  }
  const std::uint32_t pointer = makeRowPointer(first, 0);
  putLongValueHeader(header, value.size(), long_value::kChain, pointer);
  return pointer;
}

Result<std::uint32_t> DatabaseWriter::addRow(PageNumber table, std::span<const ColumnValue> values,
                                              std::span<const std::optional<Bytes>> keys) {
  return add(table, values, keys, 0);
}

Result<std::uint32_t> DatabaseWriter::addDeletedRow(PageNumber table,
                                                     std::span<const ColumnValue> values) {
  // Jet sets both bits on a deleted row.
  return add(table, values, {}, data_page::kRowDeletedFlag | data_page::kRowLookupFlag);
}

Result<std::uint32_t> DatabaseWriter::add(PageNumber table, std::span<const ColumnValue> values,
                                           std::span<const std::optional<Bytes>> keys,
                                           std::uint16_t flags) {
  if (finished_) return invalid("La base de datos ya está terminada");
  Table* found = tableOf(table);
  if (!found) return invalid("Tabla inexistente: " + std::to_string(table));
  Table& t = *found;
  const TableSchema& s = t.schema;
  if (values.size() != s.columns.size()) return invalid("La fila de " + s.name + " no tiene todas sus columnas");
  if (!keys.empty() && keys.size() != s.physicalIndexes.size()) {
    return invalid("La fila de " + s.name + " no tiene una clave por índice");
  }
  KOV_RETURN_IF_ERROR(layOut());

  // Long values: in the row when small, else out of it; the row then holds
  // only the 12-byte header.
  std::vector<ColumnValue>& stored = storedValues_;
  stored.assign(values.begin(), values.end());
  auto& headers = longValueHeaders_;
  headers.resize(t.longValueColumns.size());
  auto inlineAll = [&](bool allowInline) -> Status {
    for (std::size_t k = 0; k < t.longValueColumns.size(); ++k) {
      const std::size_t i = t.longValueColumns[k];
      const ColumnValue& v = values[i];
      if (!v.present) continue;
      std::uint8_t* h = headers[k].data();
      // An empty value is an inline header of length 0, which every reader takes.
      if ((allowInline && v.bytes.size() <= kMaxInlineLongValue) || v.bytes.empty()) {
        putLongValueHeader(h, v.bytes.size(), long_value::kInline, 0);
        std::memcpy(h + long_value::kHeaderLength, v.bytes.data(), v.bytes.size());
        stored[i].bytes = Bytes(h, long_value::kHeaderLength + v.bytes.size());
      } else {
        stored[i].bytes = Bytes(h, long_value::kHeaderLength);
      }
    }
    return Status::OK();
  };
  KOV_RETURN_IF_ERROR(inlineAll(true));
  rowBuffer_.clear();
  Status encoded = encodeRow(version_, s.columns, s.rowColumns(), stored, rowBuffer_, &slotStarts_);
  bool anyInline = false;
  for (std::size_t k = 0; k < t.longValueColumns.size(); ++k) {
    const ColumnValue& v = values[t.longValueColumns[k]];
    if (v.present && !v.bytes.empty() && v.bytes.size() <= kMaxInlineLongValue) anyInline = true;
  }
  if (!encoded.ok() && anyInline) {
    KOV_RETURN_IF_ERROR(inlineAll(false));
    rowBuffer_.clear();
    encoded = encodeRow(version_, s.columns, s.rowColumns(), stored, rowBuffer_, &slotStarts_);
  }
  if (!encoded.ok()) return std::move(encoded).error();
  // Now that the row's shape is known, place the values kept outside it and
  // write their headers into the row, where the encoding left room for them.
  for (std::size_t k = 0; k < t.longValueColumns.size(); ++k) {
    const std::size_t i = t.longValueColumns[k];
    const ColumnValue& v = values[i];
    if (!v.present || v.bytes.empty()) continue;
    if (stored[i].bytes.size() > long_value::kHeaderLength) continue;
    auto placed = placeLongValue(t, k, v.bytes, headers[k].data(), flags);
    if (!placed.ok()) return placed.error();
    std::memcpy(rowBuffer_.data() + slotStarts_[s.columns[i].varIndex], headers[k].data(),
                long_value::kHeaderLength);
  }
  auto pointer = placeRow(t, rowBuffer_, flags);
  if (!pointer.ok()) return pointer.error();
  if (flags != 0) return *pointer;
  ++t.rows;

  // Index entries.
  std::vector<std::uint8_t> key;
  for (std::size_t i = 0; i < s.physicalIndexes.size(); ++i) {
    const PhysicalIndex& index = s.physicalIndexes[i];
    Bytes bytes;
    if (!keys.empty()) {
      if (!keys[i]) continue;
      bytes = *keys[i];
    } else {
      if (!indexHoldsRow(s.columns, index, values)) continue;
      key.clear();
      for (const IndexColumn& ic : index.columns) {
        const int pos = s.positionOf(ic.column);
        if (pos < 0) return invalid("Un índice de " + s.name + " nombra una columna que no existe");
        KOV_RETURN_IF_ERROR(appendKeyColumn(version_, s.columns[pos], values[pos], ic.ascending, key));
      }
      bytes = key;
    }
    holdEntry(t, i, bytes, *pointer);
  }
  if (held_ > indexMemoryLimit_) KOV_RETURN_IF_ERROR(spill());
  return *pointer;
}

void DatabaseWriter::holdEntry(Table& t, std::size_t index, Bytes key, std::uint32_t rowPointer) {
  IndexEntries& e = t.entries[index];
  e.refs.push_back({e.keys.size(), static_cast<std::uint32_t>(key.size()), rowPointer});
  e.keys.insert(e.keys.end(), key.begin(), key.end());
  t.entryBytes[index] += key.size() + 4;
  // What the buffers take, spare capacity included, is what counts.
  const std::size_t now = e.keys.capacity() + e.refs.capacity() * sizeof(IndexEntries::Ref);
  if (now != e.held) {
    held_.fetch_add(now - e.held, std::memory_order_relaxed);
    e.held = now;
  }
}

Status DatabaseWriter::addIndexEntry(PageNumber table, std::size_t index, Bytes key,
                                     std::uint32_t rowPointer) {
  if (finished_) return invalid("La base de datos ya está terminada");
  Table* found = tableOf(table);
  if (!found) return invalid("Tabla inexistente: " + std::to_string(table));
  Table& t = *found;
  if (index >= t.entries.size()) return invalid("Índice inexistente en " + t.schema.name);
  holdEntry(t, index, key, rowPointer);
  if (held_ > indexMemoryLimit_) KOV_RETURN_IF_ERROR(spill());
  return Status::OK();
}

Result<DatabaseWriter::IndexSink> DatabaseWriter::indexSink(PageNumber table, std::size_t index) {
  if (finished_) return invalid("La base de datos ya está terminada");
  // Not through tableOf: sinks are made on more than one thread.
  const auto it = byId_.find(table);
  if (it == byId_.end()) return invalid("Tabla inexistente: " + std::to_string(table));
  Table* t = it->second;
  if (index >= t->entries.size()) return invalid("Índice inexistente en " + t->schema.name);
  return IndexSink(*this, *t, index);
}

Status DatabaseWriter::IndexSink::add(Bytes key, std::uint32_t rowPointer) {
  writer_->holdEntry(*table_, index_, key, rowPointer);
  // Past the limit, each sink moves out its own index's entries once they
  // are a share worth a run: what other indexes hold is theirs to move.
  const IndexEntries& e = table_->entries[index_];
  if (writer_->held_.load(std::memory_order_relaxed) > writer_->indexMemoryLimit_ &&
      e.held >= writer_->indexMemoryLimit_ / 4)
    return writer_->spillIndex(*table_, index_);
  return Status::OK();
}

// A page of an index level: its number and the last entry below it.
struct DatabaseWriter::IndexChild {
  PageNumber page;
  std::vector<std::uint8_t> last;
};

// One level of an index tree, written left to right: each page linked to
// its neighbours and recorded among the index's pages. What goes on a page
// is up to the caller.
class DatabaseWriter::IndexLevel {
 public:
  IndexLevel(DatabaseWriter& writer, Table& t, std::size_t index, std::uint8_t height)
      : writer_(writer),
        t_(t),
        index_(index),
        height_(height),
        page_(writer.version_, t.id, height),
        number_(writer.next_++) {}

  bool fits(std::size_t length) const { return page_.fits(length); }
  void add(Bytes entry) { page_.add(entry); }

  // Writes the open page, with `tail` (kNoPage on a leaf) and `last`, the
  // last entry below it, and opens the next one.
  Status closePage(PageNumber tail, std::vector<std::uint8_t> last) {
    const PageNumber following = writer_.next_++;
    KOV_RETURN_IF_ERROR(write(following, tail, std::move(last)));
    prev_ = number_;
    number_ = following;
    page_ = IndexPageBuilder(writer_.version_, t_.id, height_);
    return Status::OK();
  }

  // Writes the level's last page and returns all its pages, left to right.
  Result<std::vector<IndexChild>> finish(PageNumber tail, std::vector<std::uint8_t> last) {
    KOV_RETURN_IF_ERROR(write(kNoPage, tail, std::move(last)));
    return std::move(written_);
  }

 private:
  Status write(PageNumber following, PageNumber tail, std::vector<std::uint8_t> last) {
    page_.setLinks(prev_, following, tail);
    KOV_RETURN_IF_ERROR(writer_.writePageBytes(number_, page_.page()));
    t_.indexPages[index_].push_back(number_);
    written_.push_back({number_, std::move(last)});
    return Status::OK();
  }

  DatabaseWriter& writer_;
  Table& t_;
  std::size_t index_;
  std::uint8_t height_;
  IndexPageBuilder page_;
  PageNumber number_;
  PageNumber prev_ = kNoPage;
  std::vector<IndexChild> written_;
};

Status DatabaseWriter::buildIndexes(Table& t) {
  for (std::size_t i = 0; i < t.entries.size(); ++i) KOV_RETURN_IF_ERROR(buildIndex(t, i));
  return Status::OK();
}

// The tree of physical index `i`: its leaves, then node levels until one
// page, the root, is left. Its entries are released after.
Status DatabaseWriter::buildIndex(Table& t, std::size_t i) {
  auto leaves = writeLeaves(t, i);
  if (!leaves.ok()) return leaves.error();
  std::vector<IndexChild> level = std::move(*leaves);
  std::uint8_t height = 0;
  while (level.size() > 1) {
    auto above = writeNodeLevel(t, i, level, ++height);
    if (!above.ok()) return above.error();
    level = std::move(*above);
  }
  t.roots[i] = level.front().page;
  std::sort(t.indexPages[i].begin(), t.indexPages[i].end());
  held_.fetch_sub(t.entries[i].held, std::memory_order_relaxed);
  t.entries[i] = IndexEntries{};
  t.runs[i] = Runs{};
  return Status::OK();
}

// The leaves of index `i`, chained left to right: its entries (key, then row
// pointer) merged in order from the scratch runs and memory. Counts the
// distinct keys; an entry given twice is refused.
Result<std::vector<DatabaseWriter::IndexChild>> DatabaseWriter::writeLeaves(Table& t,
                                                                            std::size_t i) {
  const std::size_t capacity = IndexPageBuilder::capacity(version_);
  IndexEntries& e = t.entries[i];
  sortEntries(e);
  EntryMerge merge(scratch_.get(), t.runs[i], e);
  IndexLevel level(*this, t, i, 0);
  DistinctKeys distinct;
  std::vector<std::uint8_t> entry, last;
  for (EntrySource* source; (source = merge.head()) != nullptr;) {
    const Bytes key = source->key();
    if (!distinct.add(key, source->pointer())) {
      return invalid("Entrada de índice repetida en " + t.schema.name);
    }
    entry.assign(key.begin(), key.end());
    appendEntryPointer(entry, source->pointer());
    merge.pop(source);
    if (entry.size() > capacity) return invalid("Clave de índice demasiado larga en " + t.schema.name);
    if (!level.fits(entry.size())) KOV_RETURN_IF_ERROR(level.closePage(kNoPage, last));
    level.add(entry);
    last = entry;
  }
  auto leaves = level.finish(kNoPage, last);
  if (!leaves.ok()) return leaves.error();
  KOV_RETURN_IF_ERROR(merge.failure());
  t.distinctKeys[i] = distinct.count();
  return leaves;
}

// The level above `children`, at `height`: on each page an entry (the
// child's last entry and its page number) per child but the last, which is
// the page's tail.
Result<std::vector<DatabaseWriter::IndexChild>> DatabaseWriter::writeNodeLevel(
    Table& t, std::size_t i, const std::vector<IndexChild>& children, std::uint8_t height) {
  const std::size_t capacity = IndexPageBuilder::capacity(version_);
  IndexLevel level(*this, t, i, height);
  std::size_t pending = 0;  // the child that will be the open page's tail
  std::vector<std::uint8_t> entry;
  for (std::size_t c = 1; c < children.size(); ++c) {
    const IndexChild& child = children[pending];
    entry = child.last;
    for (int b = 3; b >= 0; --b) entry.push_back(static_cast<std::uint8_t>(child.page >> (8 * b)));
    if (entry.size() > capacity) return invalid("Clave de índice demasiado larga en " + t.schema.name);
    if (level.fits(entry.size())) {
      level.add(entry);
    } else {
      KOV_RETURN_IF_ERROR(level.closePage(child.page, child.last));
    }
    pending = c;
  }
  return level.finish(children[pending].page, children[pending].last);
}

// The row of a usage map holding `pages` (ascending): inline when the
// bitmap of a created row reaches from the first page (rounded down to a
// multiple of 8) to the last, else a reference map whose bitmap pages are
// written now.
Result<std::vector<std::uint8_t>> DatabaseWriter::mapRow(const std::vector<PageNumber>& pages) {
  const std::size_t bitmap = UsageMapBuilder::bitmapLength(version_);
  if (pages.empty()) return UsageMapBuilder(0, version_).row();
  const PageNumber start = pages.front() & ~PageNumber{7};
  if (pages.back() - start < bitmap * 8) {
    UsageMapBuilder map(start, version_);
    for (PageNumber p : pages) KOV_RETURN_IF_ERROR(map.add(p));
    return map.row();
  }
  const std::size_t perBitmap = (pageSize_ - usage_map::kBitmapPageHeader) * 8;
  const std::size_t references = bitmap / 4;
  std::vector<std::uint8_t> row(usage_map::kInlineBitmapOffset + bitmap, 0);
  row[0] = usage_map::kReference;
  std::size_t k = 0;
  while (k < pages.size()) {
    const std::size_t slot = pages[k] / perBitmap;
    if (slot >= references) return invalid("El archivo es demasiado grande para sus mapas de uso");
    std::vector<std::uint8_t> page(pageSize_, 0);
    page[0] = page_type::kUsageBitmap;
    page[1] = kPageInUseByte;
    for (; k < pages.size() && pages[k] / perBitmap == slot; ++k) {
      const std::size_t bit = pages[k] - slot * perBitmap;
      page[usage_map::kBitmapPageHeader + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    const PageNumber number = next_++;
    putU32(row, 1 + 4 * slot, number);
    KOV_RETURN_IF_ERROR(writePage(number, std::move(page)));
  }
  return row;
}

// Page 1: row 0 the free pages (none inside the file, all beyond it), row 1
// an empty map.
Status DatabaseWriter::writeGlobalMap() {
  const std::size_t bitmap = UsageMapBuilder::bitmapLength(version_);
  DataPageBuilder global(usage_map::kGlobalMapPage, version_);
  std::vector<std::uint8_t> row;
  if (next_ <= bitmap * 8) {
    UsageMapBuilder freePages(0, version_);
    freePages.addFrom(next_);
    row = freePages.row();
  } else {
    const std::size_t perBitmap = (pageSize_ - usage_map::kBitmapPageHeader) * 8;
    std::size_t count = 1;
    while ((next_ + count + perBitmap - 1) / perBitmap > count) ++count;
    if (count > bitmap / 4) return invalid("El archivo es demasiado grande para su mapa global");
    const PageNumber first = next_;
    next_ += static_cast<PageNumber>(count);
    row.assign(usage_map::kInlineBitmapOffset + bitmap, 0);
    row[0] = usage_map::kReference;
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<std::uint8_t> page(pageSize_, 0);
      page[0] = page_type::kUsageBitmap;
      page[1] = kPageInUseByte;
      for (std::size_t bit = 0; bit < perBitmap; ++bit) {
        if (i * perBitmap + bit >= next_) {
          page[usage_map::kBitmapPageHeader + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
        }
      }
      putU32(row, 1 + 4 * i, first + static_cast<PageNumber>(i));
      KOV_RETURN_IF_ERROR(writePage(first + static_cast<PageNumber>(i), std::move(page)));
    }
  }
  if (auto r = global.addRow(row); !r.ok()) return r.error();
  if (auto r = global.addRow(UsageMapBuilder(0, version_).row()); !r.ok()) return r.error();
  return writePageBytes(usage_map::kGlobalMapPage, global.finish());
}

std::uint64_t DatabaseWriter::indexEntryBytes() const {
  std::uint64_t bytes = 0;
  for (const auto& t : tables_)
    for (const std::uint64_t b : t->entryBytes) bytes += b;
  return bytes;
}

void DatabaseWriter::setIndexMemoryLimit(std::size_t bytes, std::filesystem::path folder,
                                         FileSystem& files) {
  indexMemoryLimit_ = bytes;
  scratchFolder_ = std::move(folder);
  files_ = &files;
}

// Sorts the entries held for every index and appends them to the scratch
// file as one run each.
Status DatabaseWriter::spill() {
  for (auto& t : tables_)
    for (std::size_t i = 0; i < t->entries.size(); ++i) KOV_RETURN_IF_ERROR(spillIndex(*t, i));
  return Status::OK();
}

// Sorts the entries held for index `i` of `t` and appends them to the
// scratch file as one run (made on the first run).
Status DatabaseWriter::spillIndex(Table& t, std::size_t i) {
  IndexEntries& e = t.entries[i];
  if (e.refs.empty()) return Status::OK();
  sortEntries(e);
  std::lock_guard lock(scratchMutex_);
  if (!scratch_) {
    std::error_code ec;
    const std::filesystem::path folder =
        scratchFolder_.empty() ? std::filesystem::temp_directory_path(ec) : scratchFolder_;
    auto created = files_->createTemporary(folder);
    if (!created.ok()) return created.error();
    scratch_ = std::move(*created);
  }
  const std::uint64_t begin = scratchEnd_;
  std::vector<std::uint8_t> block;
  for (const auto& r : e.refs) {
    const std::size_t at = block.size();
    block.resize(at + 2 + r.length + 4);
    putU16(block, at, static_cast<std::uint16_t>(r.length));
    std::memcpy(block.data() + at + 2, e.key(r).data(), r.length);
    putU32(block, at + 2 + r.length, r.rowPointer);
    if (block.size() >= (1u << 20)) {
      KOV_RETURN_IF_ERROR(writeScratch(block));
      block.clear();
    }
  }
  KOV_RETURN_IF_ERROR(writeScratch(block));
  Runs& runs = t.runs[i];
  if (!runs.followedBy(e.key(e.refs.front()), e.refs.front().rowPointer))
    runs.chains.emplace_back();
  runs.chains.back().push_back({begin, scratchEnd_});
  const Bytes lastKey = e.key(e.refs.back());
  runs.lastKey.assign(lastKey.begin(), lastKey.end());
  runs.lastPointer = e.refs.back().rowPointer;
  held_.fetch_sub(e.held, std::memory_order_relaxed);
  e = IndexEntries{};
  return Status::OK();
}

Status DatabaseWriter::writeScratch(const std::vector<std::uint8_t>& bytes) {
  KOV_RETURN_IF_ERROR(scratch_->writeAt(scratchEnd_, Bytes(bytes)));
  scratchEnd_ += bytes.size();
  return Status::OK();
}

Status DatabaseWriter::finish() {
  if (finished_) return invalid("La base de datos ya está terminada");
  finished_ = true;
  KOV_RETURN_IF_ERROR(layOut());
  for (auto& t : tables_) {
    if (t->data.page) KOV_RETURN_IF_ERROR(writePageBytes(t->data.number, t->data.page->finish()));
    for (PageRun& run : t->longValues) {
      if (run.page) KOV_RETURN_IF_ERROR(writePageBytes(run.number, run.page->finish()));
    }
  }
  for (auto& t : tables_) KOV_RETURN_IF_ERROR(buildIndexes(*t));

  // Usage-map rows, in the order their pointers were given.
  std::vector<std::vector<std::uint8_t>> rows;
  for (auto& t : tables_) {
    // Pages with room for more rows: the last page of each run.
    auto lastOf = [](const PageRun& run) {
      return run.page ? std::vector<PageNumber>{run.number} : std::vector<PageNumber>{};
    };
    auto add = [&](const std::vector<PageNumber>& pages) -> Status {
      auto row = mapRow(pages);
      if (!row.ok()) return row.error();
      rows.push_back(std::move(*row));
      return Status::OK();
    };
    KOV_RETURN_IF_ERROR(add(t->data.pages));
    KOV_RETURN_IF_ERROR(add(lastOf(t->data)));
    for (const PageRun& run : t->longValues) {
      KOV_RETURN_IF_ERROR(add(run.pages));
      KOV_RETURN_IF_ERROR(add(lastOf(run)));
    }
    for (const auto& pages : t->indexPages) KOV_RETURN_IF_ERROR(add(pages));
  }
  std::size_t r = 0;
  for (PageNumber mapPage : mapPages_) {
    DataPageBuilder page(0, version_);
    while (r < rows.size() && page.rowCount() < data_page::kMaxRows &&
           rows[r].size() + 2 <= page.freeSpace()) {
      if (auto added = page.addRow(rows[r]); !added.ok()) return added.error();
      ++r;
    }
    KOV_RETURN_IF_ERROR(writePageBytes(mapPage, page.finish()));
  }
  if (r != rows.size()) return invalid("Las filas de los mapas de uso no caben en sus páginas");

  // Table definitions.
  for (auto& t : tables_) {
    TableDefinitionBuilder tdef(t->schema, version_, &names_);
    tdef.setRowCount(t->rows);
    tdef.setUsageMaps(t->maps.owned, t->maps.freeSpace);
    for (std::size_t k = 0; k < t->longValueColumns.size(); ++k) {
      tdef.setLongValueMaps(t->schema.columns[t->longValueColumns[k]].number,
                            t->longValueMaps[k].owned, t->longValueMaps[k].freeSpace);
    }
    for (std::size_t i = 0; i < t->roots.size(); ++i) {
      tdef.placeIndex(i, t->indexMaps[i], t->roots[i], t->distinctKeys[i]);
    }
    auto definition = tdef.definition();
    if (!definition.ok()) return definition.error();
    auto pages = TableDefinitionBuilder::split(*definition, t->tdefPages, version_);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      KOV_RETURN_IF_ERROR(writePage(t->tdefPages[i], std::move(pages[i])));
    }
  }

  KOV_RETURN_IF_ERROR(writeGlobalMap());
  return writePage(0, header_.page());
}

}  // namespace kov::jet
