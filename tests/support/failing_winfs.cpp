/*
 * Each override first counts its call through check and then either returns the planned runtime
 * error without calling WinFs, so nothing changes on disk, or passes the call on to WinFs. failNth
 * stores the failing call as an absolute count. For example, after 3 calls, failNth(op, 2) sets
 * failAt to 5: the 4th call passes and the 5th fails.
 */
#include "failing_winfs.h"

namespace kov {

void FailingWinFs::failNth(Operation op, int n, int error, bool fromThenOn) {
  // calls_.value gives 0 for an operation not yet called, so n = 1 always means the next call.
  plans_[op] = Plan{calls_.value(op) + n, error, fromThenOn};
}

Status FailingWinFs::check(Operation op) const {
  // The count is taken before the plan lookup, so calls with no plan and failed calls are counted
  // too.
  int call = ++calls_[op];
  auto it = plans_.constFind(op);
  if (it == plans_.constEnd()) return Status::OK();
  // With fromThenOn, every call past failAt fails as well; without it, only the call at failAt
  // fails.
  if (call == it->failAt || (it->fromThenOn && call > it->failAt)) {
    ++failures_;
    return Error::runtime(it->error);
  }
  return Status::OK();
}

Status FailingWinFs::changeDrive(const QString& path) {
  Status s = check(Operation::kChangeDrive);
  return s.ok() ? WinFs::changeDrive(path) : s;
}

Status FailingWinFs::changeDirectory(const QString& path) {
  Status s = check(Operation::kChangeDirectory);
  return s.ok() ? WinFs::changeDirectory(path) : s;
}

Status FailingWinFs::makeDirectory(const QString& path) const {
  Status s = check(Operation::kMakeDirectory);
  return s.ok() ? WinFs::makeDirectory(path) : s;
}

Status FailingWinFs::removeDirectory(const QString& path) const {
  Status s = check(Operation::kRemoveDirectory);
  return s.ok() ? WinFs::removeDirectory(path) : s;
}

Status FailingWinFs::removeFile(const QString& path) const {
  Status s = check(Operation::kRemoveFile);
  return s.ok() ? WinFs::removeFile(path) : s;
}

Status FailingWinFs::copyFile(const QString& from, const QString& to) const {
  Status s = check(Operation::kCopyFile);
  return s.ok() ? WinFs::copyFile(from, to) : s;
}

Status FailingWinFs::rename(const QString& from, const QString& to) const {
  Status s = check(Operation::kRename);
  return s.ok() ? WinFs::rename(from, to) : s;
}

}  // namespace kov
