#include "independent_readers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <array>
#include <cstdio>

#include "test_env.h"

namespace kov::test {

CommandResult runCommand(const std::vector<std::string>& args) {
  CommandResult result;
  int out[2];
  if (::pipe(out) != 0) return result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::_Exit(127);
  }
  ::close(out[1]);
  std::array<char, 4096> buffer;
  ssize_t n;
  while ((n = ::read(out[0], buffer.data(), buffer.size())) > 0) result.output.append(buffer.data(), n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

static std::filesystem::path nodeScript() { return sourceDir() / "tests/node/read_database.mjs"; }

std::string missingReaders() {
  for (const char* tool : {"mdb-ver", "mdb-tables", "mdb-schema", "mdb-export", "node"}) {
    if (runCommand({"sh", "-c", std::string("command -v ") + tool}).exitCode != 0) {
      return std::string(tool) + " no está instalado (scripts/setup.sh)";
    }
  }
  if (!std::filesystem::exists(sourceDir() / "tests/node/node_modules/mdb-reader")) {
    return "mdb-reader no está instalado en tests/node (scripts/setup.sh)";
  }
  return {};
}

QJsonObject readWithMdbReader(const std::filesystem::path& file) {
  const CommandResult r = runCommand({"node", nodeScript().string(), file.string()});
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.output), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    return QJsonObject{{"error", QString::fromStdString("salida no válida: " + r.output)}};
  }
  return doc.object();
}

}  // namespace kov::test
