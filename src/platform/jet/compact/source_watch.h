// SourceWatch: whether the database a run copies has been written since the
// run took it. A program that writes without taking locks (ours keep every
// Jet program out) changes the file's fingerprint (device, inode, size,
// times); the kernel also reports each write, which catches one that lands
// within the same clock tick as the fingerprint.
#pragma once

#include <filesystem>

#include "platform/jet/file_fingerprint.h"
#include "platform/status.h"

namespace kov::jet {

class SourceWatch {
 public:
  // Starts watching the file open as `fd` at `path`.
  static Result<SourceWatch> start(int fd, const std::filesystem::path& path);
  SourceWatch(SourceWatch&& other) noexcept;
  SourceWatch& operator=(SourceWatch&&) = delete;
  SourceWatch(const SourceWatch&) = delete;
  ~SourceWatch();

  // True while the file is as it was when the watch started.
  Result<bool> unchanged() const;

 private:
  SourceWatch(int fd, int notify, FileFingerprint before)
      : fd_(fd), notify_(notify), before_(before) {}
  int fd_;
  int notify_;  // inotify descriptor, -1 when the system gives none
  FileFingerprint before_;
};

}  // namespace kov::jet
