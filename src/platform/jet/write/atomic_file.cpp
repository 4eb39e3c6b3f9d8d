/*
 * Creates a file under a temporary name beside its target and gives it the target's name only at
 * commit. open() makes the temporary in the target's folder, and the caller writes through file().
 * commit() syncs it, runs the optional check, publishes it and syncs the folder. discard(), which
 * the destructor also runs, abandons the temporary. done_ makes sure only the first of commit() or
 * discard() acts on the file.
 */
#include "platform/jet/write/atomic_file.h"

#include <cerrno>

namespace kov::jet {
namespace {

namespace fs = std::filesystem;

// A bare name has no parent path, so its folder is the current directory: "db.mdb" gives ".".
fs::path folderOf(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

}  // namespace

AtomicFile::AtomicFile(FileSystem& files, fs::path target, std::unique_ptr<TemporaryFile> file,
                       AtomicMode mode)
    : files_(files), target_(std::move(target)), file_(std::move(file)), mode_(mode) {}

AtomicFile::~AtomicFile() { discard(); }

Result<std::unique_ptr<AtomicFile>> AtomicFile::open(FileSystem& files, const fs::path& target,
                                                     AtomicMode mode) {
  if (target.empty()) return fileFailure(ENOENT, target);
  auto file = files.createTemporary(folderOf(target));
  if (!file.ok()) {
    const int error = file.error().systemError();
    // Failures that carry an errno are given the target's path; others pass through unchanged.
    return error ? fileFailure(error, target) : file.error();
  }
  return std::unique_ptr<AtomicFile>(new AtomicFile(files, target, std::move(*file), mode));
}

void AtomicFile::discard() {
  if (done_) return;
  done_ = true;
  file_->abandon();
}

Status AtomicFile::commit(const std::function<Status()>& beforeNaming) {
  if (done_) return fileFailure(EBADF);
  Status s = file_->sync();
  if (s.ok() && beforeNaming) s = beforeNaming();
  if (s.ok()) s = file_->publish(target_, mode_ == AtomicMode::kReplace);
  if (!s.ok()) {
    discard();
    return s.systemError() ? fileFailure(s.systemError(), target_) : s;
  }
  // Set before close(), so a later discard() or the destructor leaves the published file alone.
  done_ = true;
  s = file_->close();
  if (s.ok()) s = files_.syncDirectory(folderOf(target_));
  // A new name that may not survive a crash is taken back: creation either
  // leaves a durable file or nothing. A replacement cannot be taken back.
  if (!s.ok() && mode_ == AtomicMode::kCreate) (void)files_.remove(target_);
  return s;
}

}  // namespace kov::jet
