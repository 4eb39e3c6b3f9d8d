// A WinFs that makes chosen calls fail, for tests of code that has to cope
// with failed file operations (real failures cannot be had on demand).
#pragma once

#include <QMap>

#include "platform/winfs/winfs.h"

namespace kov {

class FailingWinFs final : public WinFs {
 public:
  enum class Operation {
    kChangeDrive,
    kChangeDirectory,
    kMakeDirectory,
    kRemoveDirectory,
    kRemoveFile,
    kCopyFile,
    kRename,
  };

  using WinFs::WinFs;

  // The n-th call of `op` from now on (1 for the next one) fails with
  // runtime error `error` and does nothing; with `fromThenOn` every later
  // call of `op` fails as well. Replaces an earlier plan for `op`.
  void failNth(Operation op, int n, int error = kErrDeviceIo, bool fromThenOn = false);
  // Calls of `op` seen so far, failed ones included.
  int calls(Operation op) const { return calls_.value(op); }
  // Calls made to fail so far, of every kind.
  int failures() const { return failures_; }

  Status changeDrive(const QString& path) override;
  Status changeDirectory(const QString& path) override;
  Status makeDirectory(const QString& path) const override;
  Status removeDirectory(const QString& path) const override;
  Status removeFile(const QString& path) const override;
  Status copyFile(const QString& from, const QString& to) const override;
  Status rename(const QString& from, const QString& to) const override;

 private:
  struct Plan {
    int failAt;  // call number (counted in calls_) that fails first
    int error;
    bool fromThenOn;
  };
  // Counts the call; a failure when the plan says so, else ok.
  Status check(Operation op) const;

  QMap<Operation, Plan> plans_;
  mutable QMap<Operation, int> calls_;
  mutable int failures_ = 0;
};

}  // namespace kov
