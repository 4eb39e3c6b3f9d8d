// AtomicFile: a file that appears under its name only complete and flushed.
// It is written as a temporary file in the target's folder (unnamed where
// the file system allows it); commit() flushes it, gives it the target's
// name and flushes the folder. Until then, and on any failure, the target is
// untouched and nothing stays behind (also when commit() was not reached).
//   kCreate  publishes without replacing: an existing target is an error
//            (EEXIST) and stays as it is.
//   kReplace renames over the target (compaction, repair).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/jet/write/file_system.h"
#include "platform/status.h"

namespace kov::jet {

enum class AtomicMode { kCreate, kReplace };

class AtomicFile {
 public:
  // Creates the temporary file beside `target`.
  static Result<std::unique_ptr<AtomicFile>> open(FileSystem& files,
                                                  const std::filesystem::path& target,
                                                  AtomicMode mode);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  TemporaryFile& file() { return *file_; }

  // Flushes the file, then asks `beforeNaming` (when set) whether it may
  // still be named, then names it and flushes the folder. On failure the
  // temporary file is gone and the target is as it was. Requires: called
  // once.
  Status commit(const std::function<Status()>& beforeNaming = {});
  // Closes and removes the temporary file (also done by the destructor).
  void discard();

 private:
  AtomicFile(FileSystem& files, std::filesystem::path target,
             std::unique_ptr<TemporaryFile> file, AtomicMode mode);

  FileSystem& files_;
  std::filesystem::path target_;
  std::unique_ptr<TemporaryFile> file_;
  AtomicMode mode_;
  bool done_ = false;
};

}  // namespace kov::jet
