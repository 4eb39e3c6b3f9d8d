/*
 * Turns a JSON declaration into a DataEnvironment and builds each connection's Jet connection
 * string. fromDeclaration reads the name and class, then the connections, then the commands with
 * their parameters. It stops at the first problem with a kCorrupt error from badDeclaration.
 * Connections come first so each command's connection can be checked against names already seen.
 */
#include "platform/ado/data_environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

namespace kov::ado {
namespace {

// Every declaration error shares this kCorrupt code and prefix; only the trailing detail differs.
Error badDeclaration(const QString& what) {
  return Error(ErrorCode::kCorrupt,
                       ("Declaración del entorno de datos no válida: " + what).toStdString());
}

// A required, non-empty text member of `object`.
bool readText(const QJsonObject& object, const char* key, QString& out) {
  const QJsonValue v = object.value(QLatin1String(key));
  // Absent keys, non-string values and empty text all fail alike, leaving `out` untouched.
  if (!v.isString() || v.toString().isEmpty()) return false;
  out = v.toString();
  return true;
}

// Connection-string values follow the OLE DB rules: a value holding ';',
// starting with a quote or with outer spaces is written between double
// quotes, with each inner double quote doubled.
QString connectionValue(const QString& value) {
  // For example, a;b"c holds ';' and becomes "a;b""c", while abc passes unchanged; " x" is quoted
  // because trimming alters it.
  const bool needsQuotes = value.contains(u';') || value.startsWith(u'"') ||
                           value.startsWith(u'\'') || value != value.trimmed();
  if (!needsQuotes) return value;
  QString quoted = value;
  quoted.replace(u'"', QStringLiteral("\"\""));
  return u'"' + quoted + u'"';
}

Result<CommandType> commandType(const QString& text) {
  // Only the exact lower-case words "text" and "table" are accepted; anything else is a kCorrupt
  // declaration error.
  if (text == u"text") return CommandType::kText;
  if (text == u"table") return CommandType::kTable;
  return badDeclaration("tipo de comando desconocido \"" + text + "\"");
}

}  // namespace

QString jetConnectionString(const QString& provider, const QString& dataSource,
                            const QString& password) {
  // Each value goes through connectionValue, so a password such as x;Provider=y stays one quoted
  // value instead of adding a keyword.
  return "Provider=" + connectionValue(provider) + ";Data Source=" + connectionValue(dataSource) +
         ";Persist Security Info=False;Jet OLEDB:Database Password=" + connectionValue(password) +
         ";";
}

Result<std::unique_ptr<DataEnvironment>> DataEnvironment::fromDeclaration(
    const QByteArray& json, const QString& password) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    return badDeclaration(parseError.errorString() + " en la posición " +
                          QString::number(parseError.offset));
  }
  if (!doc.isObject()) return badDeclaration("no es un objeto");
  const QJsonObject root = doc.object();

  // Built through the private default constructor; any early return frees it, so no half-read
  // environment is returned.
  std::unique_ptr<DataEnvironment> env(new DataEnvironment);
  if (!readText(root, "name", env->name_)) return badDeclaration("falta el nombre");
  if (!readText(root, "class", env->className_)) return badDeclaration("falta la clase");

  QSet<QString> connectionNames;
  const QJsonValue connections = root.value(QLatin1String("connections"));
  if (!connections.isArray()) return badDeclaration("faltan las conexiones");
  for (const QJsonValue& item : connections.toArray()) {
    const QJsonObject c = item.toObject();
    QString name, provider, dataSource;
    if (!readText(c, "name", name) || !readText(c, "provider", provider) ||
        !readText(c, "dataSource", dataSource)) {
      return badDeclaration("conexión incompleta");
    }
    // Compared in lower case, so Main and MAIN clash, matching the case-insensitive lookup of
    // connection().
    if (connectionNames.contains(name.toLower())) {
      return badDeclaration("conexión repetida " + name);
    }
    connectionNames.insert(name.toLower());
    // Every connection gets the same password in its string, and starts closed.
    env->connections_.push_back(std::make_unique<Connection>(
        name, jetConnectionString(provider, dataSource, password)));
  }

  QSet<QString> commandNames;
  const QJsonValue commands = root.value(QLatin1String("commands"));
  if (!commands.isArray()) return badDeclaration("faltan los comandos");
  for (const QJsonValue& item : commands.toArray()) {
    const QJsonObject c = item.toObject();
    Command command;
    QString type;
    if (!readText(c, "name", command.name) || !readText(c, "connection", command.connection) ||
        !readText(c, "type", type) || !readText(c, "text", command.text)) {
      return badDeclaration("comando incompleto");
    }
    if (commandNames.contains(command.name.toLower())) {
      return badDeclaration("comando repetido " + command.name);
    }
    commandNames.insert(command.name.toLower());
    // Checked against the lower-cased names collected above, so the reference may differ in case
    // from the declared name.
    if (!connectionNames.contains(command.connection.toLower())) {
      return badDeclaration("el comando " + command.name + " usa una conexión no declarada");
    }
    Result<CommandType> kind = commandType(type);
    if (!kind.ok()) return kind.error();
    command.type = *kind;
    // A missing parameters member yields an empty array, so a command without parameters is valid.
    for (const QJsonValue& p : c.value(QLatin1String("parameters")).toArray()) {
      Parameter parameter;
      QString parameterType;
      if (!readText(p.toObject(), "name", parameter.name) ||
          !readText(p.toObject(), "type", parameterType)) {
        return badDeclaration("parámetro incompleto en " + command.name);
      }
      // The declared type is only checked; the stored Parameter keeps its default type,
      // kAdVarWChar.
      if (parameterType != u"adVarWChar") {
        return badDeclaration("tipo de parámetro desconocido en " + command.name);
      }
      command.parameters.push_back(parameter);
    }
    env->commands_.push_back(std::move(command));
  }
  return env;
}

Result<Connection*> DataEnvironment::connection(const QString& name) const {
  for (const auto& c : connections_) {
    // The first case-insensitive match wins; fromDeclaration never stores two names that match.
    if (c->name().compare(name, Qt::CaseInsensitive) == 0) return c.get();
  }
  return Error::runtime(kErrNoSuchMember);
}

const Command* DataEnvironment::command(const QString& name) const {
  for (const Command& c : commands_) {
    if (c.name.compare(name, Qt::CaseInsensitive) == 0) return &c;
  }
  return nullptr;
}

}  // namespace kov::ado
