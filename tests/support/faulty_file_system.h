// FaultyFileSystem: the real file system with one chosen operation failing.
// Each operation is counted by kind; failAt(kind, n) makes the n-th operation
// of that kind (from 0) fail with `error` instead of running. A first run with
// nothing armed gives the counts, so a test can fail every operation in turn.
// Reads of a file opened for reading (reader()) are kRead, reads of a
// temporary file back (the copy, a scratch file) kReadBack; shrinkAt(n) makes
// the n-th kRead find its file cut short halfway through what it asks, as if
// the file had shrunk: that read returns fewer bytes than asked, later reads
// find the file ending there. Reads come from several threads.
// flipBitAt(offset) makes every write that covers that byte of a file write
// it with its lowest bit flipped, as a disk or a writer bug would.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/jet/write/file_system.h"

namespace kov::test {

class FaultyFileSystem final : public jet::FileSystem {
 public:
  enum class Op {
    kCreate, kWrite, kSync, kClose, kRenameNew, kRename, kRemove, kSyncDirectory, kRead, kReadBack
  };

  void failAt(Op op, int n, int error = EIO) { fault_ = Fault{op, n, error}; }
  void shrinkAt(int n) { shrink_ = n; }
  int count(Op op) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(op);
    return it == counts_.end() ? 0 : it->second;
  }
  bool fired() const { return fired_; }
  void flipBitAt(std::uint64_t offset) { flips_.push_back(offset); }
  // Runs `f` before each flush of a file (the copy is flushed just before
  // it is named).
  void beforeSync(std::function<void()> f) { beforeSync_ = std::move(f); }

  Result<std::unique_ptr<jet::TemporaryFile>> createTemporary(
      const std::filesystem::path& dir) override {
    if (auto s = step(Op::kCreate); !s.ok()) return std::move(s).error();
    auto file = real().createTemporary(dir);
    if (!file.ok()) return file.error();
    return std::unique_ptr<jet::TemporaryFile>(std::make_unique<File>(*this, std::move(*file)));
  }
  Status remove(const std::filesystem::path& p) override {
    if (auto s = step(Op::kRemove); !s.ok()) return s;
    return real().remove(p);
  }
  Status syncDirectory(const std::filesystem::path& d) override {
    if (auto s = step(Op::kSyncDirectory); !s.ok()) return s;
    return real().syncDirectory(d);
  }
  std::shared_ptr<const jet::ReadableFile> reader(int fd) override {
    return std::make_shared<Reader>(*this, real().reader(fd));
  }

 private:
  struct Fault {
    Op op;
    int n;
    int error;
  };

  class Reader final : public jet::ReadableFile {
   public:
    Reader(FaultyFileSystem& owner, std::shared_ptr<const jet::ReadableFile> file)
        : owner_(owner), file_(std::move(file)) {}
    Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
      bool shrinks = false;
      if (auto s = owner_.step(Op::kRead, &shrinks); !s.ok()) return std::move(s).error();
      if (shrinks) {
        std::uint64_t end = offset + buffer.size() / 2;
        std::uint64_t expected = kWhole;
        end_.compare_exchange_strong(expected, end);
      }
      const std::uint64_t end = end_.load();
      if (offset >= end) return std::size_t{0};
      return file_->readAt(offset, buffer.first(static_cast<std::size_t>(
                                       std::min<std::uint64_t>(buffer.size(), end - offset))));
    }
    Result<std::uint64_t> size() const override {
      auto size = file_->size();
      if (!size.ok()) return size;
      return std::min(*size, end_.load());
    }

   private:
    static constexpr std::uint64_t kWhole = ~std::uint64_t{0};
    FaultyFileSystem& owner_;
    std::shared_ptr<const jet::ReadableFile> file_;
    mutable std::atomic<std::uint64_t> end_{kWhole};  // where the file now ends
  };

  class File final : public jet::TemporaryFile {
   public:
    File(FaultyFileSystem& owner, std::unique_ptr<jet::TemporaryFile> file)
        : owner_(owner), file_(std::move(file)) {}
    Status writeAt(std::uint64_t offset, jet::Bytes data) override {
      if (auto s = owner_.step(Op::kWrite); !s.ok()) return s;
      std::vector<std::uint8_t> changed;
      for (std::uint64_t at : owner_.flips_) {
        if (at < offset || at - offset >= data.size()) continue;
        if (changed.empty()) changed.assign(data.begin(), data.end());
        changed[at - offset] ^= 0x01;
        owner_.fired_ = true;
      }
      return file_->writeAt(offset, changed.empty() ? data : jet::Bytes(changed));
    }
    Status sync() override {
      if (owner_.beforeSync_) owner_.beforeSync_();
      if (auto s = owner_.step(Op::kSync); !s.ok()) return s;
      return file_->sync();
    }
    void startSync() override { file_->startSync(); }
    Status close() override {
      if (auto s = owner_.step(Op::kClose); !s.ok()) {
        (void)file_->close();  // a failed close still releases the descriptor
        return s;
      }
      return file_->close();
    }

    Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
      if (auto s = owner_.step(Op::kReadBack); !s.ok()) return std::move(s).error();
      return file_->readAt(offset, buffer);
    }
    Result<std::uint64_t> size() const override { return file_->size(); }
    Status setOwnership(const jet::FileOwnership& o) override { return file_->setOwnership(o); }
    Status publish(const std::filesystem::path& target, bool replace) override {
      if (auto s = owner_.step(replace ? Op::kRename : Op::kRenameNew); !s.ok()) return s;
      return file_->publish(target, replace);
    }
    void abandon() override { file_->abandon(); }

   private:
    FaultyFileSystem& owner_;
    std::unique_ptr<jet::TemporaryFile> file_;
  };

  static jet::FileSystem& real() { return jet::FileSystem::posix(); }

  // Counts an operation: its failure when armed; `shrinks` set when it is
  // the read that finds its file cut short.
  Status step(Op op, bool* shrinks = nullptr) {
    std::lock_guard lock(mutex_);
    const int n = counts_[op]++;
    if (fault_ && fault_->op == op && fault_->n == n) {
      fired_ = true;
      return jet::fileFailure(fault_->error);
    }
    if (shrinks && shrink_ == n) {
      fired_ = true;
      *shrinks = true;
    }
    return Status::OK();
  }

  mutable std::mutex mutex_;
  std::map<Op, int> counts_;
  std::optional<Fault> fault_;
  std::optional<int> shrink_;
  std::vector<std::uint64_t> flips_;
  std::function<void()> beforeSync_;
  std::atomic<bool> fired_ = false;
};

}  // namespace kov::test
