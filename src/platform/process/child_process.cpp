/*
 * Holds the steps a forked child takes before exec. One sends a fixed-size message to the parent
 * over a pipe. The other gives the child its own session, an empty signal mask, default handlers,
 * and close-on-exec on descriptors from 3 up.
 */
#include "platform/process/child_process.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kov {

void writeChildMessage(int fd, char kind, std::int64_t value) {
  ChildMessage m;
  std::memset(&m, 0, sizeof m);  // no stray padding bytes
  m.kind = kind;
  m.value = value;
  ssize_t n;
  do {
    n = write(fd, &m, sizeof m);
  } while (n < 0 && errno == EINTR);
}

void detachChildForExec() {
  setsid();
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
  }
#ifdef SYS_close_range
  syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
}

}  // namespace kov
