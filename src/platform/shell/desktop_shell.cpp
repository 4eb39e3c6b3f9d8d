// DesktopShell: decides what a target is (address or path), checks that a
// path exists as what it claims to be, and hands it to xdg-open (else gio
// open) as one argument, never through a command shell.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/process/child_process.h"
#include "platform/shell/shell.h"
#include "platform/winfs/winfs.h"

namespace kov {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// "www.example.es", "example.es:8080/area?x=1": a host name with a dot and
// a top-level domain of letters, optionally a port and a path.
bool isBareHost(const QString& text) {
  static const QRegularExpression host(QStringLiteral(
      R"(^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*)"
      R"(\.[A-Za-z]{2,}(:[0-9]{1,5})?([/?#].*)?$)"));
  return host.match(text).hasMatch();
}

// A URL scheme of two characters or more ("C:" is a drive, not a scheme).
bool hasScheme(const QString& text) {
  static const QRegularExpression scheme(QStringLiteral(R"(^[A-Za-z][A-Za-z0-9+.-]+:)"));
  return scheme.match(text).hasMatch();
}

bool isWindowsPath(const QString& text) {
  static const QRegularExpression drive(QStringLiteral(R"(^[A-Za-z]:)"));
  return text.startsWith(u'\\') || drive.match(text).hasMatch();
}

// What open() hands to the opener once the target is understood.
struct Target {
  QByteArray argument;   // for the opener's command line
  bool isPath = false;   // a local file or folder, checked to exist
};

// The opener `program` could not be started: errno `err`.
Error startFailure(int err, const QByteArray& program) {
  return Error::system(err, FileOperation::kRunProgram,
                       QStringLiteral("No se ha podido iniciar %1: %2")
                           .arg(QFile::decodeName(program),
                                QString::fromStdString(systemErrorDescription(err)))
                           .toStdString());
}

Error notFound(bool folder, const QString& target) {
  return Error::runtime(
      folder ? kErrPathNotFound : kErrFileNotFound,
      (folder ? QStringLiteral("No existe la carpeta «%1».") : QStringLiteral("No existe «%1»."))
          .arg(target)
          .toStdString());
}

// The opener's watcher reports 'E' errno when the opener could not be
// executed, 'S' wait status when it ended.
[[noreturn]] void execOpener(const QByteArray& program, char* const* argv,
                             const QByteArray& directory, int fd) {
  detachChildForExec();
  if (!directory.isEmpty() && chdir(directory.constData()) != 0) {
    // the folder of C:\ is only a courtesy to the program; go on without it
  }
  execv(program.constData(), argv);
  writeChildMessage(fd, 'E', errno);
  _exit(127);
}

}  // namespace

Status DesktopShell::open(const QString& given) {
  const QString text = given.trimmed();
  if (text.isEmpty()) return Error::runtime(kErrInvalidCall);

  std::error_code ec;
  if (isWindowsPath(text) || text.startsWith(u'/')) {
    fs::path host;
    if (text.startsWith(u'/')) {
      host = fs::path(QFile::encodeName(text).toStdString());
    } else {
      Result<fs::path> mapped = fs_.toHost(text);
      if (!mapped.ok()) return mapped.error();
      host = *mapped;
    }
    if (!fs::exists(host, ec)) return notFound(false, given);
    return launch(QByteArray::fromStdString(host.native()));
  }
  if (text.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
    const QUrl url(text);
    if (!url.isLocalFile()) return notFound(false, given);
    const fs::path host(QFile::encodeName(url.toLocalFile()).toStdString());
    if (!fs::exists(host, ec)) return notFound(false, given);
    return launch(QByteArray::fromStdString(host.native()));
  }
  if (hasScheme(text) && !isBareHost(text)) return launch(text.toUtf8());

  // A relative name: a file or folder of the current directory first, as
  // the Windows shell does, else a bare host name for the browser.
  Result<fs::path> relative = fs_.toHost(text);
  if (relative.ok() && fs::exists(*relative, ec)) {
    return launch(QByteArray::fromStdString(relative->native()));
  }
  if (isBareHost(text)) return launch((QStringLiteral("https://") + text).toUtf8());
  return notFound(false, given);
}

Status DesktopShell::openFolder(const QString& given) {
  const QString text = given.trimmed();
  if (text.isEmpty()) return notFound(true, given);
  fs::path host;
  if (text.startsWith(u'/')) {
    host = fs::path(QFile::encodeName(text).toStdString());
  } else if (hasScheme(text)) {
    return notFound(true, given);  // an address is not a folder
  } else {
    Result<fs::path> mapped = fs_.toHost(text);
    if (!mapped.ok()) return mapped.error();
    host = *mapped;
  }
  std::error_code ec;
  if (!fs::is_directory(host, ec)) return notFound(true, given);
  return launch(QByteArray::fromStdString(host.native()));
}

Status DesktopShell::launch(const QByteArray& argument) const {
  // Everything the children need is prepared here: after fork only
  // async-signal-safe calls are made.
  QByteArray program;
  std::vector<QByteArray> args;
  if (const QString xdg = QStandardPaths::findExecutable(QStringLiteral("xdg-open")); !xdg.isEmpty()) {
    program = QFile::encodeName(xdg);
    args = {program, argument};
  } else if (const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio")); !gio.isEmpty()) {
    program = QFile::encodeName(gio);
    args = {program, QByteArrayLiteral("open"), argument};
  } else {
    return Error(ErrorCode::kNotSupported,
                         "No se encuentra xdg-open ni gio para abrir direcciones y documentos.");
  }
  std::vector<char*> argv;
  for (const QByteArray& a : args) argv.push_back(const_cast<char*>(a.constData()));
  argv.push_back(nullptr);
  QByteArray directory;
  if (Result<fs::path> driveC = fs_.toHost(QStringLiteral("C:\\")); driveC.ok()) {
    directory = QByteArray::fromStdString(driveC->native());
  }

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return startFailure(errno, program);
  // This process -> middle (exits at once, reaped here) -> watcher (owned by
  // init; waits for the opener and reports its status) -> opener.
  pid_t middle = fork();
  if (middle < 0) {
    int err = errno;
    close(fds[0]);
    close(fds[1]);
    return startFailure(err, program);
  }
  if (middle == 0) {
    close(fds[0]);
    if (fork() == 0) {
      signal(SIGPIPE, SIG_IGN);
      pid_t opener = fork();
      if (opener == 0) execOpener(program, argv.data(), directory, fds[1]);
      if (opener < 0) {
        writeChildMessage(fds[1], 'E', errno);
        _exit(1);
      }
      int status = 0;
      while (waitpid(opener, &status, 0) < 0 && errno == EINTR) {
      }
      writeChildMessage(fds[1], 'S', status);
      _exit(0);
    }
    _exit(0);
  }
  close(fds[1]);
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }

  const Clock::time_point deadline = Clock::now() + waitLimit_;
  std::optional<ChildMessage> answer;
  bool ended = false;
  while (!answer && !ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    if (ready > 0) {
      ChildMessage m;
      ssize_t n = read(fds[0], &m, sizeof m);
      if (n == static_cast<ssize_t>(sizeof m)) {
        answer = m;
      } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        ended = true;  // the watcher died without a word
      }
    } else if (ready < 0 && errno != EINTR) {
      ended = true;
    }
    if (!answer && !ended && QCoreApplication::instance()) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
  }
  close(fds[0]);

  const QString shown = QString::fromUtf8(argument);
  if (!answer && !ended) return Status::OK();  // still running: it took the target
  if (!answer) {
    return Error(ErrorCode::kIoError,
                         QStringLiteral("No se ha podido abrir «%1».").arg(shown).toStdString());
  }
  if (answer->kind == 'E') return startFailure(static_cast<int>(answer->value), program);
  const int status = static_cast<int>(answer->value);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Status::OK();
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return Error(
      ErrorCode::kNotSupported,
      QStringLiteral("Ningún programa del escritorio ha aceptado abrir «%1» (código %2).")
          .arg(shown)
          .arg(code)
          .toStdString());
}

}  // namespace kov
