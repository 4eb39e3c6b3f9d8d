#include "independent_readers.h"

#include <QJsonDocument>
#include <array>
#include <cstdio>

#include "test_env.h"

namespace kov::test {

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
