#include "platform/jet/write/atomic_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>

namespace kov::jet {
namespace {

namespace fs = std::filesystem;

fs::path folderOf(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

}  // namespace

AtomicFile::AtomicFile(FileSystem& files, fs::path target, fs::path temp,
                       std::unique_ptr<WritableFile> file, AtomicMode mode)
    : files_(files), target_(std::move(target)), temp_(std::move(temp)), file_(std::move(file)),
      mode_(mode) {}

AtomicFile::~AtomicFile() { discard(); }

Result<std::unique_ptr<AtomicFile>> AtomicFile::open(FileSystem& files, const fs::path& target,
                                                     AtomicMode mode) {
  std::mt19937_64 random(std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()) << 32 ^
                         static_cast<std::uint64_t>(std::time(nullptr)));
  if (target.empty()) return fileFailure(ENOENT, target);
  const fs::path dir = folderOf(target);
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, ".kovmdb-%016llx.tmp",
                  static_cast<unsigned long long>(random()));
    fs::path temp = dir / name;
    auto file = files.createNew(temp);
    if (file) {
      return std::unique_ptr<AtomicFile>(
          new AtomicFile(files, target, std::move(temp), std::move(*file), mode));
    }
    const int error = file.error().systemError();
    if (error != EEXIST) return error ? fileFailure(error, target) : file.error();
  }
  return fileFailure(EEXIST);
}

void AtomicFile::discard() {
  if (done_) return;
  done_ = true;
  if (file_) (void)file_->close();
  (void)files_.remove(temp_);
}

Status AtomicFile::commit() {
  if (done_) return fileFailure(EBADF);
  Status s = file_->sync();
  if (s) {
    s = file_->close();
    file_.reset();
  }
  if (s) {
    s = mode_ == AtomicMode::kCreate ? files_.renameNew(temp_, target_)
                                     : files_.rename(temp_, target_);
  }
  if (!s) {
    discard();
    return s.systemError() ? fileFailure(s.systemError(), target_) : s;
  }
  done_ = true;
  s = files_.syncDirectory(folderOf(target_));
  // A new name that may not survive a crash is taken back: creation either
  // leaves a durable file or nothing. A replacement cannot be taken back.
  if (!s && mode_ == AtomicMode::kCreate) (void)files_.remove(target_);
  return s;
}

}  // namespace kov::jet
