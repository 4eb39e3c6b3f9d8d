// Running a step of a test as a user whom file modes stop. Tests usually run
// as root, and root reads, writes and enters whatever the modes say; a test
// of a refusal runs its step in one of these ways:
// - runAsUnprivilegedUser(): a forked child (no widgets in it) as nobody;
// - runThisProgramAsNobody(): widget tests run a copy of their own program;
// - FileModesApply: the calling thread, in place, without the capabilities
//   that override file modes (for steps that need this process's state).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "run_command.h"

namespace kov::test {

// The user and group root switches to: nobody and nogroup.
inline constexpr unsigned kUnprivilegedId = 65534;

// Runs `step` in a forked child and returns its answer; nullopt (with a test
// failure saying why) when the child could not be made or ended without
// answering. The step must not touch widgets or threads.
std::optional<int> runInChild(const std::function<int()>& step);

// runInChild() as an unprivileged user: when this process is root the child
// first becomes nobody/nogroup without supplementary groups (nullopt, with a
// test failure, when it cannot); otherwise it keeps this process's user.
std::optional<int> runAsUnprivilegedUser(const std::function<int()>& step);

// Runs this test program again as nobody (through setpriv), only the tests
// `gtestFilter` matches, from a copy in a temporary folder everyone may
// enter (the build folder may lie where nobody can: a clone under /root),
// with that folder as HOME, TMPDIR, XDG_RUNTIME_DIR and working directory,
// on the offscreen platform. Only for a process running as root.
CommandResult runThisProgramAsNobody(const std::string& gtestFilter);

// While one of these lives, the calling thread works without the
// capabilities that override file modes (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH, CAP_FOWNER), so a folder of mode 0555 refuses new
// and removed entries even to root. The capabilities stay permitted and
// come back at destruction. For a user without them this changes nothing.
class FileModesApply {
 public:
  FileModesApply();
  ~FileModesApply();
  FileModesApply(const FileModesApply&) = delete;
  FileModesApply& operator=(const FileModesApply&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace kov::test
