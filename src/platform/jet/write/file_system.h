// The file operations the writer needs, behind an interface so that tests can
// make any write, flush or rename fail (tests/support/faulty_file_system.h).
// FileSystem::posix() is the real one. A failure is an Error with the errno
// in systemError().
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/jet/format/bytes.h"
#include "platform/status.h"

namespace kov::jet {

class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes `data` at byte `offset`, all of it or a failure.
  virtual Status writeAt(std::uint64_t offset, Bytes data) = 0;
  // Flushes what was written to the disk.
  virtual Status sync() = 0;
  // Lets the disk start on what was written so far, without waiting; a
  // later sync() waits for the rest. A hint: nothing to fail.
  virtual void startSync() {}
  // Closes the file; later calls fail. The destructor closes it too.
  virtual Status close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Creates `path` for writing; fails with EEXIST when something has that name.
  virtual Result<std::unique_ptr<WritableFile>> createNew(const std::filesystem::path& path) = 0;
  // Renames `from` to `to` without ever replacing an entry: EEXIST when `to`
  // exists (a rename that refuses to replace, or where the file system has
  // none, a hard link followed by the removal of `from`).
  virtual Status renameNew(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Renames `from` over `to`, replacing it.
  virtual Status rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Removes a file; ENOENT counts as done.
  virtual Status remove(const std::filesystem::path& path) = 0;
  // Flushes the folder, so that names given in it survive a crash.
  virtual Status syncDirectory(const std::filesystem::path& dir) = 0;

  static FileSystem& posix();
};

// The failure of a file operation with errno `error`; its text is the
// system's reason.
Error fileFailure(int error);
// The same for a file the caller named: the text names `file` as it was
// given (an empty name shows as '').
Error fileFailure(int error, const std::filesystem::path& file);

}  // namespace kov::jet
