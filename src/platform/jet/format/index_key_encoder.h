// Index keys as Jet 4 stores them in index entries: a flag byte per column followed by the value in
// an order-preserving form. Format notes: docs/jet-format-notes.md, "Index pages". Keys are
// compared as unsigned bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace kov::jet {

// Ascending key of a Long (or AutoNumber) value: 0x7F, then the value
// big-endian with its sign bit flipped (2 -> 7f 80 00 00 02).
std::vector<std::uint8_t> encodeLongKey(std::int32_t value);

// Ascending Jet 4 key of a Text value in the General sort order (LANGID
// 0x0409, version 0): 0x7F, one primary code per character (case folded),
// 0x01, 0x00. Trailing spaces do not count. Only the printable ASCII
// characters with a single primary code and no extra bytes are supported;
// any other character gives kNotSupported.
Result<std::vector<std::uint8_t>> encodeGeneralTextKey(std::u16string_view text);

}  // namespace kov::jet
