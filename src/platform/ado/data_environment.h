// A data environment: named ADO connections and the commands declared over
// them, built from a JSON declaration (the program's is the resource
// ":/kov/ado/dezum.json"). The program executes no command; they are kept as
// the declaration states them.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "platform/ado/connection.h"
#include "platform/status.h"

namespace kov::ado {

// ADO's DataTypeEnum value for a Unicode text parameter (adVarWChar).
inline constexpr int kAdVarWChar = 202;

// CommandTypeEnum values (ADO's adCmdText / adCmdTable).
enum class CommandType { kText = 1, kTable = 2 };

struct Parameter {
  QString name;
  int type = kAdVarWChar;
};

struct Command {
  QString name;
  QString connection;  // name of a declared connection
  CommandType type = CommandType::kText;
  QString text;        // SQL statement, or the table name for kTable
  std::vector<Parameter> parameters;

  // The member that holds the command's recordset: "rs" and the name.
  QString recordset() const { return QStringLiteral("rs") + name; }
};

// The design-time connection string of a Jet database opened with `password`.
// A value that would break the string's syntax (';', quotes, outer spaces) is
// quoted, so the password cannot add or change keywords.
QString jetConnectionString(const QString& provider, const QString& dataSource,
                            const QString& password);

class DataEnvironment {
 public:
  // Builds the environment declared by `json`, with `password` as the
  // database password of every connection. Fails with kCorrupt when the
  // declaration cannot be parsed or is inconsistent (a missing field, a
  // repeated name, a command over an undeclared connection).
  static Result<std::unique_ptr<DataEnvironment>> fromDeclaration(const QByteArray& json,
                                                                  const QString& password);

  // An environment of the parts given, taken as consistent.
  DataEnvironment(QString name, QString className,
                  std::vector<std::unique_ptr<Connection>> connections,
                  std::vector<Command> commands)
      : name_(std::move(name)),
        className_(std::move(className)),
        connections_(std::move(connections)),
        commands_(std::move(commands)) {}
  DataEnvironment(const DataEnvironment&) = delete;
  DataEnvironment& operator=(const DataEnvironment&) = delete;

  const QString& name() const { return name_; }
  const QString& className() const { return className_; }
  // In the order of declaration.
  const std::vector<std::unique_ptr<Connection>>& connections() const { return connections_; }
  const std::vector<Command>& commands() const { return commands_; }

  // The connection member named `name` (case-insensitive, as members are);
  // the error is ADO's "not found" when none is declared.
  Result<Connection*> connection(const QString& name) const;
  // The command named `name`, or null.
  const Command* command(const QString& name) const;

 private:
  DataEnvironment() = default;

  QString name_;
  QString className_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<Command> commands_;
};

}  // namespace kov::ado
