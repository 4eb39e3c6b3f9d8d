// Named on-disk values of Jet 3 and Jet 4 database files: page types, header offsets, structure
// offsets and column type codes. Format notes: docs/jet-format-notes.md. Every value here is ON
// DISK; NEVER RENUMBER. A retired value stays as a comment. Integers on disk are little-endian
// except inside index entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kov::jet {

// A page number. Page 0 is the header page, so 0 also means "no page" wherever
// a page pointer is stored.
using PageNumber = std::uint32_t;
inline constexpr PageNumber kNoPage = 0;

enum class JetVersion : std::uint8_t {
  kJet3 = 0x00,  // Access 97
  kJet4 = 0x01,  // Access 2000-2003
};

// ---------------------------------------------------------------------------
// Page types (first byte of every page).
namespace page_type {
inline constexpr std::uint8_t kHeader = 0x00;     // page 0; also never-written pages
inline constexpr std::uint8_t kData = 0x01;       // table rows, LVAL rows, usage-map rows
inline constexpr std::uint8_t kTableDef = 0x02;
inline constexpr std::uint8_t kIndexNode = 0x03;
inline constexpr std::uint8_t kIndexLeaf = 0x04;
inline constexpr std::uint8_t kUsageBitmap = 0x05;  // referenced from a reference usage map
inline constexpr std::uint8_t kFreedTableDef = 0x08;
inline constexpr std::uint8_t kFreedData = 0x09;
}  // namespace page_type

inline constexpr std::uint8_t kPageInUseByte = 0x01;  // second byte of every page in use

// ---------------------------------------------------------------------------
// Page sizes and the header page (page 0).
inline constexpr std::uint32_t kJet3PageSize = 2048;
inline constexpr std::uint32_t kJet4PageSize = 4096;

namespace header {
inline constexpr std::size_t kMagicOffset = 0x00;  // 00 01 00 00
inline constexpr std::uint8_t kMagic[4] = {0x00, 0x01, 0x00, 0x00};
inline constexpr std::size_t kFormatIdOffset = 0x04;  // "Standard Jet DB\0"
inline constexpr char kFormatId[16] = "Standard Jet DB";  // 15 chars + NUL
inline constexpr std::size_t kFormatIdLength = 16;
inline constexpr std::size_t kVersionOffset = 0x14;

// The obscured block, XORed with the RC4 stream of kObscureKey.
inline constexpr std::size_t kObscuredOffset = 0x18;
inline constexpr std::size_t kJet3ObscuredLength = 126;
inline constexpr std::size_t kJet4ObscuredLength = 128;
inline constexpr std::uint8_t kObscureKey[4] = {0xC7, 0xDA, 0x39, 0x6B};

// Offsets below are absolute page-0 offsets of the decoded page.
inline constexpr std::size_t kConstantBlockOffset = 0x18;  // 24 constant bytes
inline constexpr std::size_t kConstantBlockLength = 24;
inline constexpr std::uint8_t kConstantBlock[24] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
                                                    0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
                                                    0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
inline constexpr std::size_t kJet3SortOrderOffset = 0x3A;  // 2 bytes LANGID
inline constexpr std::size_t kCodePageOffset = 0x3C;       // 2 bytes
inline constexpr std::size_t kDatabaseKeyOffset = 0x3E;    // 4 bytes; non-zero = pages encrypted
inline constexpr std::size_t kPasswordOffset = 0x42;
inline constexpr std::size_t kJet3PasswordLength = 20;  // plain, in the code page
inline constexpr std::size_t kJet4PasswordLength = 40;  // UCS-2, masked with the creation date
inline constexpr std::size_t kJet3BuildOffset = 0x56;   // 2 bytes, engine build (probably)
inline constexpr std::size_t kJet4BuildOffset = 0x6A;   // 4 bytes, engine build (probably)
inline constexpr std::size_t kJet4SortOrderOffset = 0x6E;        // 2 bytes LANGID
inline constexpr std::size_t kJet4SortOrderVersionOffset = 0x71; // 1 byte
inline constexpr std::size_t kJet4CreationDateOffset = 0x72;     // 8 bytes, Jet date (double)
inline constexpr std::size_t kJet4Constant98Offset = 0x98;       // 54 06 00 00
inline constexpr std::size_t kJet4VersionTextOffset = 0x9C;      // "4.0\0"
inline constexpr std::size_t kCommitTableLength = 512;           // last bytes of page 0
}  // namespace header

inline constexpr std::uint16_t kSortOrderGeneral = 0x0409;
inline constexpr std::uint16_t kCodePageWindowsLatin1 = 1252;

// ---------------------------------------------------------------------------
// Row pointers: 4 bytes, low byte = row, high 24 bits = page.
inline constexpr std::uint32_t rowPointerPage(std::uint32_t v) { return v >> 8; }
inline constexpr std::uint32_t rowPointerRow(std::uint32_t v) { return v & 0xFF; }
inline constexpr std::uint32_t makeRowPointer(PageNumber page, std::uint32_t row) {
  return (page << 8) | (row & 0xFF);
}

// ---------------------------------------------------------------------------
// Data pages (type 0x01).
namespace data_page {
inline constexpr std::size_t kFreeSpaceOffset = 2;  // 2 bytes
inline constexpr std::size_t kOwnerOffset = 4;      // 4 bytes: tdef page, 0, or "LVAL"
inline constexpr std::size_t kJet4StampOffset = 8;  // Jet 4: 4 bytes long-value stamp
inline constexpr std::size_t kJet3RowCountOffset = 8;
inline constexpr std::size_t kJet4RowCountOffset = 12;
inline constexpr std::size_t kJet3RowTableOffset = 10;  // also the Jet 3 header size
inline constexpr std::size_t kJet4RowTableOffset = 14;  // also the Jet 4 header size
inline constexpr std::uint32_t kLongValueOwner = 0x4C41564C;  // "LVAL" read as le32
inline constexpr std::size_t kMaxRows = 255;

// Row table entry bits.
inline constexpr std::uint16_t kRowOffsetMask = 0x1FFF;
inline constexpr std::uint16_t kRowLookupFlag = 0x4000;   // row body is a pointer to the real row
inline constexpr std::uint16_t kRowDeletedFlag = 0x8000;  // deleted, or target of a lookup row
}  // namespace data_page

// ---------------------------------------------------------------------------
// Column type codes.
namespace column_type {
inline constexpr std::uint8_t kBoolean = 0x01;
inline constexpr std::uint8_t kByte = 0x02;
inline constexpr std::uint8_t kInteger = 0x03;
inline constexpr std::uint8_t kLong = 0x04;
inline constexpr std::uint8_t kCurrency = 0x05;
inline constexpr std::uint8_t kSingle = 0x06;
inline constexpr std::uint8_t kDouble = 0x07;
inline constexpr std::uint8_t kDateTime = 0x08;
inline constexpr std::uint8_t kBinary = 0x09;
inline constexpr std::uint8_t kText = 0x0A;
inline constexpr std::uint8_t kOle = 0x0B;
inline constexpr std::uint8_t kMemo = 0x0C;
inline constexpr std::uint8_t kUnknown0D = 0x0D;
inline constexpr std::uint8_t kGuid = 0x0F;
inline constexpr std::uint8_t kDecimal = 0x10;
inline constexpr std::uint8_t kFixedBinary3992 = 0x11;
}  // namespace column_type

// Column flags (column definition).
namespace column_flag {
inline constexpr std::uint8_t kFixed = 0x01;
inline constexpr std::uint8_t kNullable = 0x02;
inline constexpr std::uint8_t kAutoNumber = 0x04;
inline constexpr std::uint8_t kReplication = 0x10;
inline constexpr std::uint8_t kSystemBinary = 0x20;
inline constexpr std::uint8_t kAutoGuid = 0x40;
inline constexpr std::uint8_t kHyperlink = 0x80;
}  // namespace column_flag
inline constexpr std::uint8_t kColumnExtCompressedUnicode = 0x01;

// ---------------------------------------------------------------------------
// Long values (Memo / OLE): the 12-byte header in the row.
namespace long_value {
inline constexpr std::size_t kHeaderLength = 12;
inline constexpr std::uint32_t kLengthMask = 0x3FFFFFFF;
inline constexpr std::uint8_t kKindMask = 0xC0;  // top bits of byte 3
inline constexpr std::uint8_t kInline = 0x80;
inline constexpr std::uint8_t kSingleRow = 0x40;
inline constexpr std::uint8_t kChain = 0x00;
inline constexpr std::size_t kPointerOffset = 4;
inline constexpr std::size_t kStampOffset = 8;
}  // namespace long_value

// Jet 4 text compression marker.
inline constexpr std::uint8_t kCompressedTextMarker[2] = {0xFF, 0xFE};

// ---------------------------------------------------------------------------
// Table definitions (type 0x02).
namespace tdef {
inline constexpr std::size_t kJet3Signature = 2;  // "VC"
inline constexpr std::size_t kNextPageOffset = 4;
inline constexpr std::size_t kPageHeaderLength = 8;  // of every tdef page
inline constexpr std::size_t kLengthOffset = 8;

struct Layout {
  std::size_t numRows, autoNumber, tableType, maxCols, numVarCols, numCols, numIdx,
      numRealIdx, usedPages, freePages, blockEnd;
  std::size_t indexCounterSize, columnSize, realIndexSize, logicalIndexSize;
  // Column definition fields.
  std::size_t colType, colNum, colVarIdx, colRowColNum, colPrecision, colScale, colCodePage,
      colFlags, colExtFlags, colFixedOffset, colLength;
  // Physical index fields.
  std::size_t idxColumns, idxUsedPages, idxFirstPage, idxFlags;
  // Logical index fields.
  std::size_t lidxNum, lidxDataNum, lidxRelTableType, lidxRelIndexNum, lidxRelTablePage,
      lidxCascadeUpdates, lidxCascadeDeletes, lidxType;
  std::size_t nameLengthSize;  // 1 (bytes) or 2 (UCS-2 byte count)
};

inline constexpr Layout kJet3 = {
    .numRows = 12, .autoNumber = 16, .tableType = 20, .maxCols = 21, .numVarCols = 23,
    .numCols = 25, .numIdx = 27, .numRealIdx = 31, .usedPages = 35, .freePages = 39,
    .blockEnd = 43,
    .indexCounterSize = 8, .columnSize = 18, .realIndexSize = 39, .logicalIndexSize = 20,
    // Column definition fields.
    .colType = 0, .colNum = 1, .colVarIdx = 3, .colRowColNum = 5, .colPrecision = 9,
    .colScale = 10, .colCodePage = 11, .colFlags = 13, .colExtFlags = 0 /* none */,
    .colFixedOffset = 14, .colLength = 16,
    // Physical index fields.
    .idxColumns = 0, .idxUsedPages = 30, .idxFirstPage = 34, .idxFlags = 38,
    // Logical index fields.
    .lidxNum = 0, .lidxDataNum = 4, .lidxRelTableType = 8, .lidxRelIndexNum = 9,
    .lidxRelTablePage = 13, .lidxCascadeUpdates = 17, .lidxCascadeDeletes = 18, .lidxType = 19,
    .nameLengthSize = 1
};
inline constexpr Layout kJet4 = {
    .numRows = 16, .autoNumber = 20, .tableType = 40, .maxCols = 41, .numVarCols = 43,
    .numCols = 45, .numIdx = 47, .numRealIdx = 51, .usedPages = 55, .freePages = 59,
    .blockEnd = 63,
    .indexCounterSize = 12, .columnSize = 25, .realIndexSize = 52, .logicalIndexSize = 28,
    // Column definition fields.
    .colType = 0, .colNum = 5, .colVarIdx = 7, .colRowColNum = 9, .colPrecision = 11,
    .colScale = 12, .colCodePage = 13, .colFlags = 15, .colExtFlags = 16, .colFixedOffset = 21,
    .colLength = 23,
    // Physical index fields.
    .idxColumns = 4, .idxUsedPages = 34, .idxFirstPage = 38, .idxFlags = 46,
    // Logical index fields.
    .lidxNum = 4, .lidxDataNum = 8, .lidxRelTableType = 12, .lidxRelIndexNum = 13,
    .lidxRelTablePage = 17, .lidxCascadeUpdates = 21, .lidxCascadeDeletes = 22, .lidxType = 23,
    .nameLengthSize = 2
};

inline constexpr std::uint8_t kSystemTable = 0x53;  // 'S'
inline constexpr std::uint8_t kUserTable = 0x4E;    // 'N'
inline constexpr std::size_t kIndexColumnSlots = 10;
inline constexpr std::uint16_t kUnusedIndexColumn = 0xFFFF;
inline constexpr std::uint16_t kLongValueListEnd = 0xFFFF;
inline constexpr std::size_t kLongValueEntryLength = 10;
}  // namespace tdef

// Physical index flags.
namespace index_flag {
inline constexpr std::uint8_t kUnique = 0x01;
inline constexpr std::uint8_t kIgnoreNulls = 0x02;
inline constexpr std::uint8_t kRequired = 0x08;
}  // namespace index_flag

// ---------------------------------------------------------------------------
// Usage maps (rows of data pages).
namespace usage_map {
inline constexpr std::uint8_t kInline = 0x00;     // start page + bitmap
inline constexpr std::uint8_t kReference = 0x01;  // list of bitmap pages
inline constexpr std::size_t kInlineStartOffset = 1;
inline constexpr std::size_t kInlineBitmapOffset = 5;
inline constexpr std::size_t kBitmapPageHeader = 4;  // 05 01 00 00
inline constexpr PageNumber kGlobalMapPage = 1;       // row 0: free pages
}  // namespace usage_map

// ---------------------------------------------------------------------------
// Index pages (types 0x03 and 0x04).
namespace index_page {
inline constexpr std::size_t kFreeSpaceOffset = 2;
inline constexpr std::size_t kOwnerOffset = 4;
struct Layout {
  std::size_t prev, next, tail, prefix, prefixSize, mask, firstEntry;
};
inline constexpr Layout kJet3 = {
    .prev = 8, .next = 12, .tail = 16, .prefix = 20, .prefixSize = 1, .mask = 0x16, .firstEntry = 0xF8};
inline constexpr Layout kJet4 = {
    .prev = 12, .next = 16, .tail = 20, .prefix = 24, .prefixSize = 2, .mask = 0x1B, .firstEntry = 0x1E0};
}  // namespace index_page

// ---------------------------------------------------------------------------
// The catalog.
namespace catalog {
inline constexpr PageNumber kObjectsTablePage = 2;  // MSysObjects tdef
inline constexpr std::int16_t kTypeTable = 1;
inline constexpr std::uint32_t kFlagEngineSystem = 0x80000000u;
inline constexpr std::uint32_t kFlagAccessSystem = 0x00000002u;
inline constexpr std::uint32_t kObjectIdPageMask = 0x00FFFFFFu;
}  // namespace catalog

// Jet dates: days since 1899-12-30.
inline constexpr double kSecondsPerDay = 86400.0;

// ---------------------------------------------------------------------------
// Writer side (creating databases). ON DISK; NEVER RENUMBER.
namespace writer {
// Jet 4 header values written into a new file.
inline constexpr std::uint8_t kJet4Constant98[4] = {0x54, 0x06, 0x00, 0x00};
inline constexpr char kJet4VersionText[4] = {'4', '.', '0', '\0'};
inline constexpr std::uint32_t kJet4EngineBuild = 0x21AA;  // Jet 4.0 SP8
inline constexpr std::uint8_t kCommitSlotFirst[2] = {0x01, 0x01};  // slot 0 of a fresh file
inline constexpr std::uint8_t kCommitSlotRest[2] = {0x00, 0x01};   // slots 1-255
inline constexpr std::size_t kJet4PasswordChars = 20;              // UCS-2 units

// Jet 4 structure constants repeated in every tdef, column and index.
inline constexpr std::uint32_t kJet4TdefConstant = 1625;   // tdef offset 12, column +1, logical index +0
inline constexpr std::uint32_t kJet4IndexConstant = 1923;  // physical index +0
inline constexpr std::size_t kJet4TdefConstantOffset = 12;
inline constexpr std::size_t kJet4TdefFlagOffset = 24;     // 0x01
inline constexpr std::uint8_t kJet4TdefFlag = 0x01;
inline constexpr std::size_t kJet4ColumnConstantOffset = 1;
inline constexpr std::uint8_t kJet4IndexFlagsExtra = 0x80;   // physical index flags always carry it
inline constexpr std::size_t kJet4IndexCounterSize = 12;
inline constexpr std::uint8_t kLogicalIndexNoCascade = 0x04;  // bytes 21 and 22 of a non-FK index
inline constexpr std::uint8_t kLogicalIndexPrimaryKey = 0x01;
inline constexpr std::uint8_t kIndexColumnAscending = 0x01;

// Index pages as written: Jet 4 capacity of an empty page.
inline constexpr std::size_t kJet4IndexPageCapacity = 3616;
inline constexpr std::size_t kJet4IndexMaskLength = 453;

// Usage-map rows as created: Jet 4 inline bitmap of 64 bytes (512 pages).
inline constexpr std::size_t kJet4InlineMapBitmapLength = 64;

// Key encoding (index entries).
inline constexpr std::uint8_t kKeyAscendingValue = 0x7F;
inline constexpr std::uint8_t kKeyAscendingNull = 0x00;
inline constexpr std::uint8_t kJet4TextKeyPrimaryEnd = 0x01;
inline constexpr std::uint8_t kJet4TextKeyEnd = 0x00;

// The catalog of an empty database.
inline constexpr std::uint32_t kRootObjectId = 0x0F000000;
inline constexpr std::uint32_t kTablesContainerId = 0x0F000001;
inline constexpr std::uint32_t kDatabasesContainerId = 0x0F000002;
inline constexpr std::uint32_t kRelationshipsContainerId = 0x0F000003;
inline constexpr std::uint32_t kDatabaseObjectId = 0x10000000;  // MSysDb
inline constexpr std::int16_t kTypeDatabaseObject = 2;
inline constexpr std::int16_t kTypeContainer = 3;
}  // namespace writer

}  // namespace kov::jet
