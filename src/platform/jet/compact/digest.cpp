/*
 * Implements the framed XXH3-128 digest. put gathers short pieces into a 64 KiB buffer and hashes
 * them a block at a time. Pieces of 512 bytes or more flush the buffer first and go straight to
 * the hash, so byte order in the stream is kept. value, row and entry frame their bytes with a
 * length or a place. finish appends the count. RowDigests keeps one Digest open per page group and
 * records it when a row falls in another group or finish is called.
 */
#include "platform/jet/compact/digest.h"

#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kov::jet::copy {

namespace {
// Values are gathered and hashed a block at a time: most are a few bytes.
// Long ones (memos) are hashed where they are.
constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kLong = 512;
}  // namespace

struct Digest::State {
  XXH3_state_t xxh;
};

Digest::Digest()
    : state_(std::make_unique<State>()),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlock)) {
  XXH3_INITSTATE(&state_->xxh);
  XXH3_128bits_reset(&state_->xxh);
}

Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::put(const void* data, std::size_t size) {
  // Flushing before a long piece keeps the buffered bytes ahead of it. Flushing on overflow keeps
  // used_ within kBlock: with used_ 65530 and size 10, the buffer is flushed and the piece lands
  // at offset 0.
  if (size >= kLong || used_ + size > kBlock) flush();
  if (size >= kLong) {
    XXH3_128bits_update(&state_->xxh, data, size);
    return;
  }
  if (size == 0) return;
  std::memcpy(buffer_.get() + used_, data, size);
  used_ += size;
}

void Digest::flush() {
  if (used_ != 0) XXH3_128bits_update(&state_->xxh, buffer_.get(), used_);
  used_ = 0;
}

void Digest::value(bool present, Bytes bytes) {
  // Byte 0 is 1 for present and 0 for absent, and bytes 1 to 4 hold the length in host byte order.
  // This way an absent value and an empty present one digest differently.
  std::uint8_t head[5] = {static_cast<std::uint8_t>(present ? 1 : 0)};
  const auto size = static_cast<std::uint32_t>(bytes.size());
  std::memcpy(head + 1, &size, 4);
  put(head, sizeof head);
  put(bytes.data(), bytes.size());
}

void Digest::row(std::uint32_t place) {
  put(&place, 4);
  ++count_;
}

void Digest::entry(Bytes key, std::uint32_t place) {
  const auto size = static_cast<std::uint32_t>(key.size());
  put(&size, 4);
  put(key.data(), key.size());
  put(&place, 4);
  ++count_;
}

std::array<std::uint64_t, 2> Digest::finish() {
  // The count is added as 8 bytes; the flush then makes every buffered byte reach the hash before
  // the digest is taken.
  put(&count_, 8);
  flush();
  const XXH128_hash_t h = XXH3_128bits_digest(&state_->xxh);
  return {h.high64, h.low64};
}

void Digest::reset() {
  XXH3_128bits_reset(&state_->xxh);
  used_ = 0;
  count_ = 0;
}

void RowDigests::row(std::uint32_t place) {
  const PageNumber group = groupOf(rowPointerPage(place));
  // Each run of consecutive rows within one group yields one Group. Rows on pages 31 and 32 fall
  // in groups 0 and 1 (32 >> 5), so the open group is closed between them.
  if (open_ && group != group_) finish();
  if (!open_) {
    current_.reset();
    group_ = group;
    open_ = true;
  }
  current_.row(place);
  ++count_;
}

void RowDigests::finish() {
  if (!open_) return;
  // rows is the group's own Digest count; count_ here totals every group.
  groups_.push_back({group_, static_cast<std::uint32_t>(current_.count()), current_.finish()});
  open_ = false;
}

}  // namespace kov::jet::copy
