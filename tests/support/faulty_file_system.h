// FaultyFileSystem: the real file system with one chosen operation failing.
// Each operation is counted by kind; failAt(kind, n) makes the n-th operation
// of that kind (from 0) fail with `error` instead of running. A first run with
// nothing armed gives the counts, so a test can fail every operation in turn.
// flipBitAt(offset) makes every write that covers that byte of a file write
// it with its lowest bit flipped, as a disk or a writer bug would.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/jet/write/file_system.h"

namespace kov::test {

class FaultyFileSystem final : public jet::FileSystem {
 public:
  enum class Op { kCreate, kWrite, kSync, kClose, kRenameNew, kRename, kRemove, kSyncDirectory };

  void failAt(Op op, int n, int error = EIO) { fault_ = Fault{op, n, error}; }
  int count(Op op) const {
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
    if (auto s = step(Op::kCreate); !s) return std::move(s).error();
    auto file = real().createTemporary(dir);
    if (!file) return file.error();
    return std::unique_ptr<jet::TemporaryFile>(std::make_unique<File>(*this, std::move(*file)));
  }
  Status remove(const std::filesystem::path& p) override {
    if (auto s = step(Op::kRemove); !s) return s;
    return real().remove(p);
  }
  Status syncDirectory(const std::filesystem::path& d) override {
    if (auto s = step(Op::kSyncDirectory); !s) return s;
    return real().syncDirectory(d);
  }

 private:
  struct Fault {
    Op op;
    int n;
    int error;
  };

  class File final : public jet::TemporaryFile {
   public:
    File(FaultyFileSystem& owner, std::unique_ptr<jet::TemporaryFile> file)
        : owner_(owner), file_(std::move(file)) {}
    Status writeAt(std::uint64_t offset, jet::Bytes data) override {
      if (auto s = owner_.step(Op::kWrite); !s) return s;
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
      if (auto s = owner_.step(Op::kSync); !s) return s;
      return file_->sync();
    }
    void startSync() override { file_->startSync(); }
    Status close() override {
      if (auto s = owner_.step(Op::kClose); !s) {
        (void)file_->close();  // a failed close still releases the descriptor
        return s;
      }
      return file_->close();
    }

    int descriptor() const override { return file_->descriptor(); }
    Status setOwnership(const jet::FileOwnership& o) override { return file_->setOwnership(o); }
    Status publish(const std::filesystem::path& target, bool replace) override {
      if (auto s = owner_.step(replace ? Op::kRename : Op::kRenameNew); !s) return s;
      return file_->publish(target, replace);
    }
    void abandon() override { file_->abandon(); }

   private:
    FaultyFileSystem& owner_;
    std::unique_ptr<jet::TemporaryFile> file_;
  };

  static jet::FileSystem& real() { return jet::FileSystem::posix(); }

  Status step(Op op) {
    const int n = counts_[op]++;
    if (fault_ && fault_->op == op && fault_->n == n) {
      fired_ = true;
      return jet::fileFailure(fault_->error);
    }
    return Status::ok();
  }

  std::map<Op, int> counts_;
  std::optional<Fault> fault_;
  std::vector<std::uint64_t> flips_;
  std::function<void()> beforeSync_;
  bool fired_ = false;
};

}  // namespace kov::test
