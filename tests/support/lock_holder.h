// Holder: a child process that keeps a file open and, when asked, a record
// lock on a range of it, as a Windows program under Wine (through wineserver)
// or a Jet program holding its .ldb would; it stops when the Holder dies.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace kov::test {

// No lock: the child only holds a descriptor (F_RDLCK is 0).
constexpr short kNoLock = -1;
// An flock over the whole file instead of a record lock (start and length unused).
constexpr short kFlockShared = -2;
constexpr short kFlockExclusive = -3;

// A child process that opens `path` and, when asked, locks a range of it
// or flocks it, then waits until it is stopped.
class Holder {
 public:
  // `lockType` F_WRLCK / F_RDLCK, kFlockShared / kFlockExclusive, or kNoLock.
  Holder(const std::filesystem::path& path, short lockType, off_t start, off_t length) {
    int ready[2], stop[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0) ADD_FAILURE() << "pipe";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(stop[1]);
      const int fd = ::open(path.c_str(), lockType == F_WRLCK ? O_RDWR : O_RDONLY);
      char ok = fd >= 0 ? 1 : 0;
      if (ok && (lockType == kFlockShared || lockType == kFlockExclusive)) {
        ok = ::flock(fd, lockType == kFlockShared ? LOCK_SH : LOCK_EX) == 0 ? 1 : 0;
      } else if (ok && lockType != kNoLock) {
        struct flock fl {};
        fl.l_type = lockType;
        fl.l_whence = SEEK_SET;
        fl.l_start = start;
        fl.l_len = length;
        ok = ::fcntl(fd, F_SETLK, &fl) == 0 ? 1 : 0;
      }
      if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
      char c;
      while (::read(stop[0], &c, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    stop_ = stop[1];
    char ok = 0;
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 1) << "the child could not open or lock " << path;
    ::close(ready[0]);
  }
  ~Holder() {
    ::close(stop_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
};

}  // namespace kov::test
