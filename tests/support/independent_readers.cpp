/*
 * Checks that the outside readers are installed: the mdb-tools commands, node and the mdb-reader
 * package. Compares two database files by what those readers see: the userTables and password
 * fields from the node script's JSON, and, for each named table, the mdb-export output.
 */
#include "independent_readers.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "test_env.h"

namespace kov::test {

static std::filesystem::path nodeScript() { return sourceDir() / "tests/node/read_database.mjs"; }

// Returns a message naming the first missing tool, or an empty string when every tool is present.
std::string missingReaders() {
  for (const char* tool : {"mdb-ver", "mdb-tables", "mdb-schema", "mdb-export", "node"}) {
    // "command -v" through sh exits with a nonzero code when the tool is not on the PATH.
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
  // Output that cannot be parsed, or that is not an object, becomes an object with an "error" key
  // that holds the raw output.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    return QJsonObject{{"error", QString::fromStdString("salida no válida: " + r.output)}};
  }
  return doc.object();
}

void expectReadAlike(const std::filesystem::path& original, const std::filesystem::path& copy,
                     const std::vector<std::string>& tables) {
  const QJsonObject a = readWithMdbReader(original);
  const QJsonObject b = readWithMdbReader(copy);
  EXPECT_FALSE(b.contains("error")) << b["error"].toString().toStdString();
  EXPECT_EQ(b["userTables"], a["userTables"]);
  EXPECT_EQ(b["password"], a["password"]);
  for (const std::string& table : tables) {
    const CommandResult x = runCommand({"mdb-export", original.string(), table});
    const CommandResult y = runCommand({"mdb-export", copy.string(), table});
    EXPECT_EQ(x.exitCode, 0) << table;
    EXPECT_EQ(y.exitCode, 0) << table;
    // Sorting the lines makes row order irrelevant. On a mismatch, only the first 400 characters
    // of each export are shown.
    EXPECT_TRUE(sortedLines(x.output) == sortedLines(y.output))
        << table << "\n" << x.output.substr(0, 400) << "\n---\n" << y.output.substr(0, 400);
  }
}

}  // namespace kov::test
