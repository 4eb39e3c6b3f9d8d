// Long values (Memo and OLE): the 12-byte header kept in the row, and the LVAL rows it points to.
// Format notes: docs/jet-format-notes.md, "Long values".
//   OFFSET SIZE  MEANING
//   0      3     length of the value (bits 0-29 of the word at 0)
//   3      1     kind in the top two bits: 0x80 inline, 0x40 one LVAL row,
//                0x00 chain of LVAL rows (each piece: next row pointer + data)
//   4      4     row pointer to the first LVAL row (0 when inline)
//   8      4     Jet 4 chains: stamp of the first LVAL page
//   12     n     inline data
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/jet/format/bytes.h"
#include "platform/jet/read/page_reader.h"
#include "platform/status.h"

namespace kov::jet {

struct LongValueHeader {
  std::uint32_t length = 0;
  std::uint8_t kind = 0;          // long_value::kInline / kSingleRow / kChain
  std::uint32_t firstRow = 0;     // row pointer
  std::uint32_t stamp = 0;
};

// Parses the header of a non-empty long-value slot. kCorrupt (naming `page`)
// when the slot is shorter than 12 bytes or the kind bits are unknown.
Result<LongValueHeader> parseLongValueHeader(Bytes slot, PageNumber page);

// A long value's bytes where they lie: in the row's slot (inline), on a held
// page (one LVAL row), or in `joined` (a chain's pieces put together).
// `bytes` stays valid while the row's bytes and this object live.
struct LongValueBytes {
  Bytes bytes;
  PageBuffer page;
  std::vector<std::uint8_t> joined;
};

// The whole value of a long-value slot, copied only where it is in pieces;
// reading the same way and with the same faults as readLongValue.
Status readLongValueBytes(const PageReader& reader, Bytes slot, PageNumber page,
                          LongValueBytes& out,
                          const std::function<void(std::uint32_t)>& visitRow = {});

// The whole value of a long-value slot. `page` is the row's page, for
// messages. kCorrupt when a pointer leaves the file or names no row, a chain
// loops, or the pieces hold fewer bytes than the header says. Memory grows
// with the bytes actually read, never with the length the header claims.
// `visitRow` (may be empty) is told every LVAL row pointer followed.
Result<std::vector<std::uint8_t>> readLongValue(
    const PageReader& reader, Bytes slot, PageNumber page,
    const std::function<void(std::uint32_t)>& visitRow = {});

}  // namespace kov::jet
