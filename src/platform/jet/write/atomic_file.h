// AtomicFile: a file that appears under its name only complete and flushed.
// It is written under a hidden temporary name in the target's folder; commit()
// flushes it, gives it the target's name and flushes the folder. Until then,
// and on any failure, the target is untouched and the temporary file is
// removed (also by the destructor when commit() was not reached).
//   kCreate  publishes without replacing: an existing target is an error
//            (EEXIST) and stays as it is.
//   kReplace renames over the target (compaction, repair).
#pragma once

#include <filesystem>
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

  WritableFile& file() { return *file_; }
  const std::filesystem::path& temporaryPath() const { return temp_; }

  // Flushes, closes and names the file. On failure the temporary file is
  // removed and the target is as it was. Requires: called once.
  Status commit();
  // Closes and removes the temporary file (also done by the destructor).
  void discard();

 private:
  AtomicFile(FileSystem& files, std::filesystem::path target, std::filesystem::path temp,
             std::unique_ptr<WritableFile> file, AtomicMode mode);

  FileSystem& files_;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::unique_ptr<WritableFile> file_;
  AtomicMode mode_;
  bool done_ = false;
};

}  // namespace kov::jet
