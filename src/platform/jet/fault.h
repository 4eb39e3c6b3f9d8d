// Fault: damage found in a database file, as data. Every layer of the engine
// (reading, checking, writing) reports damage this way: the page where it
// shows, the object it belongs to (identified by catalog id, never by a
// name), the kind of fault and the figures that go with it. Text for people
// is made only where a fault is shown (fault_text.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/jet/format/format.h"
#include "platform/status.h"

namespace kov::jet {

enum class ObjectKind : std::uint8_t {
  kFile,        // the file as a whole: its size, its pages
  kHeader,      // page 0
  kFreeMap,     // page 1, the file's map of free pages
  kCatalog,     // MSysObjects
  kTable,       // a table: its definition and rows
  kIndex,       // one physical index of a table
  kLongValues,  // a table's long values (memo, OLE)
  kUsageMaps,   // the pages holding usage-map rows
};

struct ObjectRef {
  ObjectKind kind = ObjectKind::kFile;
  // kTable, kIndex, kLongValues: the table's catalog id (the page of its
  // definition).
  std::int32_t table = 0;
  // kIndex: the physical index number.
  int index = -1;

  static ObjectRef of(ObjectKind kind) { return {kind, 0, -1}; }
  static ObjectRef tableId(std::int32_t id) { return {ObjectKind::kTable, id, -1}; }
  static ObjectRef indexOf(std::int32_t id, int index) { return {ObjectKind::kIndex, id, index}; }
  static ObjectRef longValuesOf(std::int32_t id) { return {ObjectKind::kLongValues, id, -1}; }
  bool known() const { return kind != ObjectKind::kFile; }
  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

// The kinds of damage, with what `value` and `context` hold for each.
enum class FaultKind : std::uint8_t {
  // The file.
  kFileTooShort,        // value: file size in bytes
  kPartialPage,         // value: file size in bytes (not a multiple of the page size)
  kFileTooLarge,        // value: pages in the file; more than a Jet file can address
  kNotJet,              // page 0 lacks the Jet signature
  kUnsupportedFormat,   // value: version byte (a later Access format)
  kTooFewPages,         // value: pages in the file
  kSuspectCommitTable,  // value: commit slot that is not neutral, context: its two bytes (first one
                        // high)
  // Pages and chains.
  kPageOutsideFile,   // value: the page pointed to, context: pages in the file
  kWrongPageType,     // value: expected page type, context: the page's type
  kChainLoop,         // a chain of pages or rows comes back to page `value`
  kChainTooLong,      // a chain (definition pages, tree depth, moved rows) longer than `value`, the
                      // limit
  kPageOwnedTwice,    // `other` already uses the page
  kForeignPageInMap,  // a map lists page with value: type, context: owner field
  kPageNotInMap,      // a page the object uses is missing from its map
  kMapPagesOutsideFile,  // value: how many pages of a map lie past the end of the file
  kUsedPageMarkedFree,   // the free-page map marks a page in use as free
  kUsageMapMalformed,  // value: the map row's kind byte; the row is empty, short or of unknown kind
  // Table definitions.
  kDefinitionTruncated,    // the definition ends inside a structure at byte `value`
  kDefinitionLength,       // value: length declared, context: length parsed
  kDefinitionCounts,       // more columns or indexes than fit
  kCatalogColumnsMissing,  // MSysObjects lacks Id, Name, Type or Flags
  kCatalogNotListed,       // MSysObjects lists no table at its own page (2)
  kNameInvalid,            // value: 0 a column, 1 a logical index; context: its number; the name is
                           // empty or cannot be written back
  kIndexColumnMissing,     // value: physical index, context: the column number it names that the
                           // table lacks (0xFFFF: it names no column)
  kMissingPhysicalIndex,   // value: logical index number, context: physical index it names
  kRelationNotATable,  // value: logical index number, context: page it names as the related table
  kRowCountAboveRows,  // value: rows declared, context: live rows
  // Data pages and rows.
  kRowTableOverflow,  // value: rows the row table declares
  kRowMissing,        // value: row number, context: rows on the page
  kRowOutOfPlace,     // value: row number
  kRowsOverfillPage,
  kFreeSpaceMismatch,  // value: free space stored, context: computed
  kRowDeleted,         // a pointer names deleted row `value`
  kRowLayout,          // a row's null mask or offset table does not fit in its bytes
  kColumnOutsideRow,   // value: column number
  kMovedRowNoPointer,  // a moved row (0x4000) lacks its 4-byte pointer
  kMovedRowTarget,     // value: row number; the target of a moved row is not marked as one
  // Long values.
  kLongValueHeader,  // value: the header's kind byte (or its length when short)
  kLongValueLength,  // value: length declared, context: bytes found
  // Indexes.
  kIndexEntryOutsidePage,  // an entry ends at byte `value`, past the page
  kIndexPrefixTooLong,     // value: shared prefix length
  kIndexEntryTooShort,     // value: entry length
  kIndexOwner,             // value: table the index page names as its owner
  kIndexNodeMismatch,      // value: child page whose last entry the node entry does not repeat
  kIndexLeafChain,         // the leaf chain does not follow the tree order
  kIndexOrder,             // entries not in ascending order
  kIndexDuplicateEntry,    // value: row number with two entries
  kIndexEntryForNullRow,   // value: row number whose index columns are null
  kIndexEntryNoRow,        // value: row number that does not exist
  kIndexMissingRow,        // value: row number missing from the index
  kIndexKeyMismatch,       // value: row number whose entry's key does not hold its values
};

struct Fault {
  FaultKind kind = FaultKind::kNotJet;
  PageNumber page = kNoPage;
  ObjectRef object;
  std::uint64_t value = 0;    // the figure the fault is about, as its kind notes
  std::uint64_t context = 0;  // a second figure that goes with it, where the kind has one
  ObjectRef other;  // kPageOwnedTwice: the first owner
};

// The Error form of a fault: kCorrupt (kNotSupported for a later Access
// format) with the fault attached.
class FaultDetail : public ErrorDetail {
 public:
  explicit FaultDetail(Fault fault) : fault(fault) {}
  Fault fault;
};

inline Error faultError(const Fault& fault) {
  Error e(fault.kind == FaultKind::kUnsupportedFormat ? ErrorCode::kNotSupported
                                                      : ErrorCode::kCorrupt,
          std::string());
  e.setDetail(std::make_shared<FaultDetail>(fault));
  return e;
}

inline Error fault(FaultKind kind, PageNumber page, std::uint64_t value = 0,
                   std::uint64_t context = 0) {
  Fault f;
  f.kind = kind;
  f.page = page;
  f.value = value;
  f.context = context;
  return faultError(f);
}

// The fault an error carries, or null.
inline const Fault* faultOf(const Error& e) {
  const auto* d = dynamic_cast<const FaultDetail*>(e.detail());
  return d ? &d->fault : nullptr;
}
inline const Fault* faultOf(const Status& s) {
  const auto* d = dynamic_cast<const FaultDetail*>(s.detail());
  return d ? &d->fault : nullptr;
}

// `e` with its fault placed in `object` when it names none yet; other
// errors unchanged.
inline Error inObject(Error e, const ObjectRef& object) {
  const Fault* f = faultOf(e);
  if (!f || f->object.known()) return e;
  Fault copy = *f;
  copy.object = object;
  return faultError(copy);
}
inline Status inObject(Status s, const ObjectRef& object) {
  if (s.ok()) return s;
  return inObject(std::move(s).error(), object);
}

}  // namespace kov::jet
