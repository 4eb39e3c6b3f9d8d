// Little-endian (and the few big-endian) integer reads and writes over byte
// spans. The checked forms never touch a byte outside the span: a read that
// would fall outside returns false / std::nullopt and leaves the output alone.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace kov::jet {

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

// True when [offset, offset + length) lies inside a span of `size` bytes.
constexpr bool fits(std::size_t size, std::size_t offset, std::size_t length) {
  return offset <= size && length <= size - offset;
}

// Unchecked reads. Requires: the bytes exist.
inline std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t le24(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16);
}
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}
inline std::uint32_t be24(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) |
         static_cast<std::uint32_t>(p[2]);
}
inline std::uint32_t be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline float leFloat(const std::uint8_t* p) { return std::bit_cast<float>(le32(p)); }
inline double leDouble(const std::uint8_t* p) { return std::bit_cast<double>(le64(p)); }

// Checked reads: std::nullopt when the value does not lie inside `b`.
inline std::optional<std::uint8_t> getU8(Bytes b, std::size_t off) {
  if (!fits(b.size(), off, 1)) return std::nullopt;
  return b[off];
}
inline std::optional<std::uint16_t> getU16(Bytes b, std::size_t off) {
  if (!fits(b.size(), off, 2)) return std::nullopt;
  return le16(b.data() + off);
}
inline std::optional<std::uint32_t> getU24(Bytes b, std::size_t off) {
  if (!fits(b.size(), off, 3)) return std::nullopt;
  return le24(b.data() + off);
}
inline std::optional<std::uint32_t> getU32(Bytes b, std::size_t off) {
  if (!fits(b.size(), off, 4)) return std::nullopt;
  return le32(b.data() + off);
}
inline std::optional<std::uint64_t> getU64(Bytes b, std::size_t off) {
  if (!fits(b.size(), off, 8)) return std::nullopt;
  return le64(b.data() + off);
}
inline std::optional<double> getDouble(Bytes b, std::size_t off) {
  if (!fits(b.size(), off, 8)) return std::nullopt;
  return leDouble(b.data() + off);
}
// The sub-span [off, off + len), or std::nullopt when it does not lie inside `b`.
inline std::optional<Bytes> getBytes(Bytes b, std::size_t off, std::size_t len) {
  if (!fits(b.size(), off, len)) return std::nullopt;
  return b.subspan(off, len);
}

// Checked writes: false (and nothing written) when the value does not fit.
inline bool putU8(MutableBytes b, std::size_t off, std::uint8_t v) {
  if (!fits(b.size(), off, 1)) return false;
  b[off] = v;
  return true;
}
inline bool putU16(MutableBytes b, std::size_t off, std::uint16_t v) {
  if (!fits(b.size(), off, 2)) return false;
  b[off] = static_cast<std::uint8_t>(v);
  b[off + 1] = static_cast<std::uint8_t>(v >> 8);
  return true;
}
inline bool putU24(MutableBytes b, std::size_t off, std::uint32_t v) {
  if (!fits(b.size(), off, 3)) return false;
  for (int i = 0; i < 3; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
  return true;
}
inline bool putU32(MutableBytes b, std::size_t off, std::uint32_t v) {
  if (!fits(b.size(), off, 4)) return false;
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
  return true;
}
inline bool putU64(MutableBytes b, std::size_t off, std::uint64_t v) {
  if (!fits(b.size(), off, 8)) return false;
  for (int i = 0; i < 8; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
  return true;
}
inline bool putDouble(MutableBytes b, std::size_t off, double v) {
  return putU64(b, off, std::bit_cast<std::uint64_t>(v));
}
inline bool putBytes(MutableBytes b, std::size_t off, Bytes src) {
  if (!fits(b.size(), off, src.size())) return false;
  if (!src.empty()) std::memcpy(b.data() + off, src.data(), src.size());
  return true;
}
// Big-endian writes, used by index entries.
inline bool putBe24(MutableBytes b, std::size_t off, std::uint32_t v) {
  if (!fits(b.size(), off, 3)) return false;
  for (int i = 0; i < 3; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * (2 - i)));
  return true;
}
inline bool putBe32(MutableBytes b, std::size_t off, std::uint32_t v) {
  if (!fits(b.size(), off, 4)) return false;
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
  return true;
}

}  // namespace kov::jet
