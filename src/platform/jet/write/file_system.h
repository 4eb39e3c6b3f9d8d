// The file operations the engine needs, behind an interface so that tests can
// make any read, write, flush or rename fail (tests/support/faulty_file_system.h).
// FileSystem::posix() is the real one. A failure is an Error with the errno
// in systemError().
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/jet/format/bytes.h"
#include "platform/status.h"

namespace kov::jet {

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to buffer.size() bytes at byte `offset`: how many were read
  // (fewer at the end of the file, 0 past it), or the failure.
  virtual Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const = 0;
  // The file's size now.
  virtual Result<std::uint64_t> size() const = 0;
};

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

// The owner, group and permission bits a file is given.
struct FileOwnership {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
};

// A file being written that has no name yet, or only a hidden one. While it
// is open it is held (a lock), so that a later run can tell an abandoned
// hidden file from one in use and remove it. A killed process leaves either
// nothing (an unnamed file) or such an abandoned file.
class TemporaryFile : public WritableFile, public ReadableFile {
 public:
  // Gives the file `owner`, then `mode`: fails (EPERM) rather than keep
  // another owner.
  virtual Status setOwnership(const FileOwnership& ownership) = 0;
  // Names the flushed file `target`: without replacing (EEXIST when `target`
  // exists), or over it. The file stays open.
  virtual Status publish(const std::filesystem::path& target, bool replace) = 0;
  // Closes the file and removes the hidden name it may have.
  virtual void abandon() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // A temporary file in folder `dir` (unnamed where the file system allows
  // it, else under a hidden name). Abandoned temporary files of earlier runs
  // in `dir` are removed first.
  virtual Result<std::unique_ptr<TemporaryFile>> createTemporary(const std::filesystem::path& dir) = 0;
  // Removes a file; ENOENT counts as done.
  virtual Status remove(const std::filesystem::path& path) = 0;
  // Flushes the folder, so that names given in it survive a crash.
  virtual Status syncDirectory(const std::filesystem::path& dir) = 0;
  // Reads the file open on descriptor `fd`, which stays the caller's and
  // must outlive the reader.
  virtual std::shared_ptr<const ReadableFile> reader(int fd) = 0;

  static FileSystem& posix();
};

// The real reader of descriptor `fd`, closed with the reader when `owned`.
std::shared_ptr<const ReadableFile> descriptorReader(int fd, bool owned);

// The failure of a file operation with errno `error`; its text is the
// system's reason.
Error fileFailure(int error);
// The same for a file the caller named: the text names `file` as it was
// given (an empty name shows as '').
Error fileFailure(int error, const std::filesystem::path& file);

// Whether `name` is the name of a temporary file of ours (".kovmdb-*.tmp").
bool isTemporaryName(const std::string& name);

}  // namespace kov::jet
