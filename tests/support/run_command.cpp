/*
 * Forks and execs a program with a merged environment, collecting its stdout and stderr through
 * pipes until both close or the timeout kills it, then reaps it. A third close-on-exec pipe
 * carries back the errno of a failed chdir or exec. After a successful exec that pipe closes with
 * nothing written, which is how a start failure is told apart from a program that itself exits
 * 127.
 */
#include "run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace kov::test {
namespace {

void closeBoth(int fds[2]) {
  if (fds[0] >= 0) ::close(fds[0]);
  if (fds[1] >= 0) ::close(fds[1]);
}

}  // namespace

CommandResult runCommand(const std::vector<std::string>& args, const CommandOptions& options) {
  CommandResult result;
  // Without a program there is no argv[0] to exec.
  if (args.empty()) {
    result.failure = "no program given";
    return result;
  }
  // Prepared before fork: the child only calls async-signal-safe functions.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Inherited entries whose names appear in options are dropped so each such name occurs once,
    // with the given value; for example CI=1 in options replaces an inherited CI=.
    if (!options.environment.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (const auto& [name, value] : options.environment) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string directory = options.workingDirectory.string();

  int out[2] = {-1, -1}, err[2] = {-1, -1}, status[2] = {-1, -1};
  // With separateErrors false the err pair stays at -1 and the child's stderr goes to the out pipe
  // as well.
  if (::pipe2(out, O_CLOEXEC) != 0 || (options.separateErrors && ::pipe2(err, O_CLOEXEC) != 0) ||
      ::pipe2(status, O_CLOEXEC) != 0) {
    result.failure = std::string("pipe: ") + std::strerror(errno);
    closeBoth(out), closeBoth(err), closeBoth(status);
    return result;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    result.failure = std::string("fork: ") + std::strerror(errno);
    closeBoth(out), closeBoth(err), closeBoth(status);
    return result;
  }
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(options.separateErrors ? err[1] : out[1], 2);
    int failed = 0;
    // A chdir failure is reported through the status pipe exactly like a failed exec.
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) failed = errno;
    if (!failed) {
      ::execvpe(argv[0], argv.data(), envp.data());
      failed = errno;
    }
    (void)!::write(status[1], &failed, sizeof failed);
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent drops its write ends so that a read returns 0 once the child and everything it
  // started have closed theirs.
  if (err[1] >= 0) ::close(err[1]);
  ::close(status[1]);

  // Both streams are read as they come, so that neither pipe fills up.
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  bool timedOut = false;
  std::vector<pollfd> streams = {{out[0], POLLIN, 0}};
  if (err[0] >= 0) streams.push_back({err[0], POLLIN, 0});
  std::array<char, 4096> buffer;
  while (!streams.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // On timeout the child is killed and reading stops without draining the pipes; the child is
    // still reaped below.
    if (left.count() <= 0) {
      timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    const int ready = ::poll(streams.data(), streams.size(), static_cast<int>(left.count()));
    // Any poll error other than EINTR stops reading; after EINTR the loop goes round with the time
    // left recomputed.
    if (ready < 0 && errno != EINTR) break;
    for (size_t i = 0; i < streams.size();) {
      if (streams[i].revents == 0) {
        ++i;
        continue;
      }
      const ssize_t n = ::read(streams[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        (streams[i].fd == out[0] ? result.output : result.errors).append(buffer.data(), n);
        ++i;
      } else if (n < 0 && errno == EINTR) {
        ++i;
      } else {
        // End of file or a read error drops the stream without advancing i, so the next entry
        // moves into place at i.
        streams.erase(streams.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  ::close(out[0]);
  if (err[0] >= 0) ::close(err[0]);

  int startError = 0;
  // A full errno means the child wrote before _exit; after a successful exec the pipe closes empty
  // and this read returns 0.
  const bool notStarted = ::read(status[0], &startError, sizeof startError) == sizeof startError;
  ::close(status[0]);
  int wait = 0;
  // Retries across signals so the child is always reaped.
  while (::waitpid(pid, &wait, 0) < 0 && errno == EINTR) {
  }
  // A start failure outranks a timeout, and exitCode stays -1 unless the program exited by itself.
  if (notStarted) {
    result.failure = "cannot start " + args[0] + ": " + std::strerror(startError);
  } else if (timedOut) {
    result.failure = args[0] + " did not end in time and was killed";
  } else if (WIFEXITED(wait)) {
    result.exitCode = WEXITSTATUS(wait);
  } else if (WIFSIGNALED(wait)) {
    result.failure = args[0] + " ended by signal " + std::to_string(WTERMSIG(wait));
  }
  return result;
}

}  // namespace kov::test
