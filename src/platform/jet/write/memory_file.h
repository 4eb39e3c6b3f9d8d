// MemoryFile: a WritableFile that keeps the bytes in memory (a database built
// whole before it is stored, or written only to be read back).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/jet/write/file_system.h"

namespace kov::jet {

class MemoryFile final : public WritableFile {
 public:
  Status writeAt(std::uint64_t offset, Bytes data) override {
    if (offset + data.size() > bytes_.size()) bytes_.resize(offset + data.size(), 0);
    if (!data.empty()) std::memcpy(bytes_.data() + offset, data.data(), data.size());
    return Status::OK();
  }
  Status sync() override { return Status::OK(); }
  Status close() override { return Status::OK(); }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace kov::jet
