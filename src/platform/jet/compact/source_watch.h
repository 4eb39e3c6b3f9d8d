// SourceWatch: whether the database a run copies has been written since the
// run took it. A program that writes without taking locks (ours keep every
// Jet program out) changes the file's fingerprint (device, inode, size,
// times); the kernel also reports each write, which catches one that lands
// within the same clock tick as the fingerprint. A program that only opens
// it shows through the guard the run holds (ExclusiveAccess::stillExclusive).
#pragma once

#include <filesystem>

#include "platform/jet/file_fingerprint.h"
#include "platform/jet/lock/exclusive_access.h"
#include "platform/status.h"

namespace kov::jet {

class SourceWatch {
 public:
  // Starts watching the file `guard` holds, at `path`; the guard must outlive
  // the watch.
  static Result<SourceWatch> start(const ExclusiveAccess& guard, const std::filesystem::path& path);
  SourceWatch(SourceWatch&& other) noexcept;
  SourceWatch& operator=(SourceWatch&&) = delete;
  SourceWatch(const SourceWatch&) = delete;
  ~SourceWatch();

  // True while the file is as it was when the watch started.
  Result<bool> unchanged() const;
  // Ok while no other program has opened the file (the guard's word).
  Status exclusive() const { return guard_->stillExclusive(); }

 private:
  SourceWatch(const ExclusiveAccess& guard, int watch, FileFingerprint before)
      : guard_(&guard), fd_(guard.descriptor()), watch_(watch), before_(before) {}
  const ExclusiveAccess* guard_;
  int fd_;
  int watch_;  // inotify watch, -1 when the system gives none
  FileFingerprint before_;
};

}  // namespace kov::jet
