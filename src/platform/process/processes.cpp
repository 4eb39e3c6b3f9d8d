// Starting a program detached: a native executable directly, a Windows one
// through wine over the same prefix. The program's exec failure comes back
// synchronously through a close-on-exec pipe; a double fork leaves it owned
// by init, so no zombie remains in this process.
#include "platform/process/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/process/child_process.h"
#include "platform/process/start_failure.h"
#include "platform/winfs/winfs.h"

extern char** environ;

namespace kov {
namespace {

namespace fs = std::filesystem;

// Messages through the pipe; each is far below PIPE_BUF, so writes are atomic.
bool hasWindowsHeader(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[2] = {};
  return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

// The failure of starting `file` with errno `err`.
Error startError(int err, const fs::path& file) {
  const int number = runtimeErrorFor(err, FileOperation::kRunProgram);
  if (number != kErrInvalidCall) return Error::system(err, FileOperation::kRunProgram);
  return Error::system(err, FileOperation::kRunProgram,
                       QStringLiteral("No se puede ejecutar %1: %2")
                           .arg(QFile::decodeName(QByteArray::fromStdString(file.native())),
                                QString::fromStdString(systemErrorDescription(err)))
                           .toStdString());
}

// Everything the child needs, prepared before fork: after fork only
// async-signal-safe calls are made.
struct Launch {
  QByteArray program;                 // path handed to execve
  std::vector<QByteArray> args;
  std::vector<QByteArray> env;        // "NAME=value"
  QByteArray directory;               // working directory of the program
};

[[noreturn]] void runChild(const Launch& launch, char* const* argv, char* const* envp, int fd) {
  detachChildForExec();
  if (chdir(launch.directory.constData()) != 0) {
    writeChildMessage(fd, 'D', errno);
    _exit(127);
  }
  execve(launch.program.constData(), argv, envp);
  writeChildMessage(fd, 'E', errno);
  _exit(127);
}

// Forks twice; returns the program's pid, or the errno of its failure.
Result<std::int64_t> spawnDetached(const Launch& launch, const fs::path& file) {
  std::vector<char*> argv, envp;
  for (const QByteArray& a : launch.args) argv.push_back(const_cast<char*>(a.constData()));
  argv.push_back(nullptr);
  for (const QByteArray& e : launch.env) envp.push_back(const_cast<char*>(e.constData()));
  envp.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return startError(errno, file);

  pid_t middle = fork();
  if (middle < 0) {
    int err = errno;
    close(fds[0]);
    close(fds[1]);
    return startError(err, file);
  }
  if (middle == 0) {
    close(fds[0]);
    pid_t program = fork();
    if (program == 0) runChild(launch, argv.data(), envp.data(), fds[1]);
    if (program < 0) {
      writeChildMessage(fds[1], 'F', errno);
    } else {
      writeChildMessage(fds[1], 'P', program);
    }
    _exit(0);
  }
  close(fds[1]);

  std::int64_t pid = -1;
  int failure = 0;
  char failedStep = 0;
  for (;;) {
    ChildMessage m;
    ssize_t n = read(fds[0], &m, sizeof m);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof m)) break;  // end: the program has exec'd or gone
    if (m.kind == 'P') {
      pid = m.value;
    } else {
      failedStep = m.kind;
      failure = static_cast<int>(m.value);
    }
  }
  close(fds[0]);
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }

  if (failedStep == 'D') {
    return Error::system(failure, FileOperation::kPath,
                         QStringLiteral("No se puede entrar en el directorio actual %1.")
                               .arg(QString::fromLocal8Bit(launch.directory))
                               .toStdString());
  }
  if (failedStep == 'E' && failure == ENOENT) {
    // the file exists (checked before): what is missing is its interpreter
    return Error::system(failure, FileOperation::kRunProgram,
                         QStringLiteral("No se encuentra el programa que interpreta %1.")
                               .arg(QString::fromStdString(file.string()))
                               .toStdString());
  }
  if (failedStep != 0) return startError(failure, file);
  if (pid <= 0) return startError(ECHILD, file);
  return pid;
}

std::vector<QByteArray> environmentWith(const QByteArray& name, const QByteArray& value) {
  std::vector<QByteArray> env;
  const QByteArray prefix = name + '=';
  for (char** e = environ; e && *e; ++e) {
    if (!QByteArray(*e).startsWith(prefix)) env.emplace_back(*e);
  }
  env.push_back(prefix + value);
  return env;
}

}  // namespace

Result<std::int64_t> DesktopProcesses::start(const QString& windowsPath) {
  if (windowsPath.trimmed().isEmpty()) return Error::runtime(kErrBadFileName);
  Result<fs::path> mapped = fs_.toHost(windowsPath);
  if (!mapped.ok()) return mapped.error();
  fs::path file = *mapped;
  if (file.is_relative()) file = fs_.currentHostDirectory() / file;

  std::error_code ec;
  fs::file_status st = fs::status(file, ec);
  if (!fs::exists(st)) return Error::runtime(kErrFileNotFound);
  if (fs::is_directory(st)) return Error::runtime(kErrPermissionDenied);

  Launch launch;
  launch.directory = QByteArray::fromStdString(fs_.currentHostDirectory().native());
  const QByteArray hostFile = QByteArray::fromStdString(file.native());
  if (hasWindowsHeader(file)) {
    const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (wine.isEmpty()) {
      // as a program that cannot be found (53), saying which one
      Error missing =
          Error::system(ENOENT, FileOperation::kRunProgram,
                        "No se puede ejecutar un programa de Windows: no está instalado wine.");
      missing.setDetail(std::make_shared<WineMissing>());
      return missing;
    }
    launch.program = QFile::encodeName(wine);
    launch.args = {launch.program, hostFile};
    launch.env = environmentWith("WINEPREFIX",
                                 QByteArray::fromStdString(fs::absolute(fs_.prefix(), ec).native()));
  } else {
    launch.program = hostFile;
    launch.args = {hostFile};
    for (char** e = environ; e && *e; ++e) launch.env.emplace_back(*e);
  }
  return spawnDetached(launch, file);
}

}  // namespace kov
