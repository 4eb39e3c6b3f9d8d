/*
 * Runs test steps with fewer privileges. runChild forks, may drop to nobody, and sends the step's
 * int back through a pipe. runThisProgramAsNobody copies the test binary into a folder anyone may
 * enter and reruns it filtered through setpriv. FileModesApply removes three file-mode
 * capabilities from the thread's effective set and restores the saved sets on destruction.
 */
#include "unprivileged.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "test_env.h"

namespace kov::test {

namespace fs = std::filesystem;

namespace {

// Runs `step` in a forked child, first as nobody when `unprivileged` and this
// process is root.
std::optional<int> runChild(const std::function<int()>& step, bool unprivileged) {
  // The child writes a kind ('A' answer, 'U' user switch failed) and a value.
  struct Message {
    char kind;
    int value;
  };
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return std::nullopt;
  }
  // Decided before the fork. A process that is not root runs the step as its own user.
  const bool switchUser = unprivileged && ::geteuid() == 0;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    Message m{'A', 0};
    // Groups are changed while still root; once the uid is nobody they could no longer be changed.
    // errno is taken from the first failing call.
    if (switchUser &&
        (::setgroups(0, nullptr) != 0 ||
         ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
         ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0)) {
      m = {'U', errno};
    } else {
      m.value = step();
    }
    (void)!::write(fds[1], &m, sizeof m);
    // _Exit skips atexit handlers and the static destructors copied from the parent. The exit
    // status is always 0, so the answer travels only through the pipe.
    std::_Exit(0);
  }
  ::close(fds[1]);
  Message m{};
  // A short read or end of file counts as no answer.
  const bool answered = ::read(fds[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
  ::close(fds[0]);
  int status = 0;
  // The child is reaped even when it did not answer; waits interrupted by signals are retried.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!answered) {
    ADD_FAILURE() << "the child ended without answering (wait status " << status << ")";
    return std::nullopt;
  }
  if (m.kind == 'U') {
    ADD_FAILURE() << "the child could not become nobody: " << std::strerror(m.value);
    return std::nullopt;
  }
  return m.value;
}

}  // namespace

std::optional<int> runInChild(const std::function<int()>& step) { return runChild(step, false); }

std::optional<int> runAsUnprivilegedUser(const std::function<int()>& step) {
  return runChild(step, true);
}

CommandResult runThisProgramAsNobody(const std::string& gtestFilter) {
  TempDir home;
  // Mode 0777 lets nobody enter and write the folder that serves as its HOME and TMPDIR.
  fs::permissions(home.path(), fs::perms::all);
  const fs::path self = QCoreApplication::applicationFilePath().toStdString();
  const fs::path copy = home.path() / self.filename();
  std::error_code ec;
  fs::copy_file(self, copy, ec);
  if (ec) {
    CommandResult failed;
    failed.failure = "cannot copy the test program: " + ec.message();
    return failed;
  }
  // Mode 0755, so nobody can read and execute the copy.
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  CommandOptions options;
  options.workingDirectory = home.path();
  for (const char* name : {"HOME", "TMPDIR", "XDG_RUNTIME_DIR"}) {
    options.environment[name] = home.path().string();
  }
  options.environment["QT_QPA_PLATFORM"] = "offscreen";
  return runCommand({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                     copy.string(), "--gtest_filter=" + gtestFilter},
                    options);
}

struct FileModesApply::Saved {
  __user_cap_header_struct header{};
  __user_cap_data_struct data[2]{};
  bool lowered = false;
};

FileModesApply::FileModesApply() : saved_(std::make_unique<Saved>()) {
  saved_->header.version = _LINUX_CAPABILITY_VERSION_3;
  // If capget fails, lowered stays false and the destructor does nothing.
  if (::syscall(SYS_capget, &saved_->header, saved_->data) != 0) return;
  __user_cap_data_struct lowered[2] = {saved_->data[0], saved_->data[1]};
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    // Capabilities lie in two 32-bit words, so cap/32 picks the word and cap%32 the bit. Only the
    // effective bits are cleared, so the permitted set still allows them to be restored.
    lowered[cap / 32].effective &= ~(1u << (cap % 32));
  }
  saved_->lowered = ::syscall(SYS_capset, &saved_->header, lowered) == 0;
}

FileModesApply::~FileModesApply() {
  if (saved_->lowered) ::syscall(SYS_capset, &saved_->header, saved_->data);
}

}  // namespace kov::test
