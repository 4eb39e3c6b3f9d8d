// The data environment deZum: its declared connections and commands, the
// ADO connection's state rules, and the ways its creation fails.
#include <gtest/gtest.h>

#include <QFile>
#include <fstream>

#include "platform/ado/database_password.h"
#include "platform/ado/de_zum.h"
#include "platform/profile/profile.h"
#include "platform/winfs/winfs.h"
#include "test_env.h"

namespace kov::ado {
namespace {

// Shared start of the Jet connection strings built by the declared environment and by
// jetConnectionString; tests match it with startsWith and build expected strings from it.
const QString kJetPrefix = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";

// Each test gets a fresh DeZum, so an environment created in one test is never seen by the next.
class DeZumTest : public ::testing::Test {
 protected:
  // The compiled-in deZum, created with `password`.
  DataEnvironment& declaredDeZum(const QString& password = "tolku") {
    // The password is captured by value, so the source returns the same text however often it is
    // called.
    Result<DataEnvironment*> env = deZum_.environment([password] { return password; });
    EXPECT_TRUE(env.ok()) << env.status().message();
    return **env;
  }

  // Holds the environment once it has been created; existing() gives null until the first
  // successful environment() call.
  DeZum deZum_;
};

TEST_F(DeZumTest, DeclaresThreeJetConnectionsWithThePassword) {
  DataEnvironment& env = declaredDeZum("tolku");
  EXPECT_EQ(env.name(), "deZum");
  EXPECT_EQ(env.className(), "DERuntime.DERuntime");
  // names and files are paired by index with the declared connection order: ConZum uses
  // _Zum16.mdb, ConGen _Gen07.mdb and ConTmp _Tmp.mdb.
  const char* names[] = {"ConZum", "ConGen", "ConTmp"};
  const char* files[] = {"_Zum16.mdb", "_Gen07.mdb", "_Tmp.mdb"};
  ASSERT_EQ(env.connections().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const Connection& c = *env.connections()[i];
    EXPECT_EQ(c.name(), names[i]);
    // The provider comes first and the password is the last keyword, after Persist Security
    // Info=False, ending with a semicolon.
    EXPECT_TRUE(c.connectionString().startsWith(kJetPrefix));
    EXPECT_TRUE(c.connectionString().endsWith(
        QString(files[i]) + ";Persist Security Info=False;Jet OLEDB:Database Password=tolku;"));
    // New connections start closed, which is the state in which their strings may still be
    // replaced (see ConnectionTest).
    EXPECT_EQ(c.state(), kAdStateClosed);
  }
  // Only the first two connections are pinned to a drive; the folder of ConTmp is not checked.
  EXPECT_TRUE(env.connections()[0]->connectionString().contains("C:\\"));
  EXPECT_TRUE(env.connections()[1]->connectionString().contains("D:\\"));
}

TEST_F(DeZumTest, DeclaresTheSixteenCommands) {
  struct Row {
    const char* name;
    const char* connection;
    const char* table;
    bool vAEAT;
  };
  // The rows follow the declared order of the first fifteen commands; the sixteenth, ResDecla, is
  // a table command and is checked on its own below.
  const Row rows[] = {
      {"Agrarias", "ConZum", "Actividades Agrarias", true},
      {"DedAuto", "ConZum", "Deducciones Autonomicas", false},
      {"Ganancias", "ConZum", "Ganancias Patrimoniales", true},
      {"Directa", "ConZum", "Actividades Directas", true},
      {"Inmobiliario", "ConZum", "Capital Inmobiliario", true},
      {"Mobiliario", "ConZum", "Capital Mobiliario", true},
      {"Modulos", "ConZum", "Actividades Estimacion Objetiva", true},
      {"OtrosDatos", "ConZum", "Datos Patrimoniales", false},
      {"Contribuyentes", "ConGen", "Contribuyentes", false},
      {"Pendientes", "ConZum", "Importes Pendientes", true},
      {"Reducciones", "ConZum", "Reducciones Base", true},
      {"Trabajo", "ConZum", "Rendimientos Trabajo", true},
      {"TransFiscal", "ConZum", "Transparencia Fiscal", true},
      {"MiembrosUF", "ConZum", "MiembrosUF", false},
      {"DedCuota", "ConZum", "Deducciones Cuota", true},
  };
  DataEnvironment& env = declaredDeZum();
  ASSERT_EQ(env.commands().size(), 16u);
  // The loop runs over the 15 rows, so index 15 of the 16 commands is left to the ResDecla checks.
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const Command& c = env.commands()[i];
    EXPECT_EQ(c.name, row.name);
    // recordset() is the command name with "rs" in front, for example Agrarias gives rsAgrarias.
    EXPECT_EQ(c.recordset(), QString("rs") + row.name);
    EXPECT_EQ(c.connection, row.connection);
    EXPECT_EQ(c.type, CommandType::kText);
    EXPECT_TRUE(c.text.contains(QString("[") + row.table + "]"));
    EXPECT_TRUE(c.text.contains("Codigo = pCod"));
    // Rows marked false must not mention vAEAT at all, and rows marked true must also carry the
    // Sí/No pair.
    EXPECT_EQ(c.text.contains("vAEAT"), row.vAEAT);
    if (row.vAEAT) {
      EXPECT_TRUE(c.text.contains("'Sí','No'", Qt::CaseInsensitive));
    }
    ASSERT_GE(c.parameters.size(), 1u);
    EXPECT_EQ(c.parameters[0].name, "pCod");
    for (const Parameter& p : c.parameters) EXPECT_EQ(p.type, kAdVarWChar);
    // Pendientes is the only command with a second parameter; its name is checked after the loop.
    EXPECT_EQ(c.parameters.size(), QString(row.name) == "Pendientes" ? 2u : 1u);
  }
  EXPECT_EQ(env.command("Pendientes")->parameters[1].name, "AEAT");
  // One full text pins the exact form: the parameters clause, the iif column, the bracketed table
  // and the Codigo filter.
  EXPECT_EQ(env.command("Agrarias")->text,
            "parameters pCod text; select *,(iif(AEAT=1,'Sí','No')) as vAEAT "
            "from [Actividades Agrarias] where Codigo = pCod");

  const Command* resDecla = env.command("ResDecla");
  ASSERT_NE(resDecla, nullptr);
  // command() points into commands() itself, so its result equals the address of the sixteenth
  // element.
  EXPECT_EQ(resDecla, &env.commands()[15]);
  EXPECT_EQ(resDecla->recordset(), "rsResDecla");
  EXPECT_EQ(resDecla->connection, "ConTmp");
  EXPECT_EQ(resDecla->type, CommandType::kTable);
  // A table command carries the table name, in backticks, as its text.
  EXPECT_EQ(resDecla->text, "`ResultadosDeclaraciones`");
  EXPECT_TRUE(resDecla->parameters.empty());
}

TEST_F(DeZumTest, IsCreatedOnceAndReadsThePasswordOnlyThen) {
  int reads = 0;
  // Counts calls to the password source, to show it is consulted only while the environment is
  // being created.
  PasswordSource password = [&reads] {
    ++reads;
    return QString("clave");
  };
  EXPECT_EQ(deZum_.existing(), nullptr);
  Result<DataEnvironment*> first = deZum_.environment(password);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(deZum_.existing(), *first);
  // Changing a connection of the first result lets the test see whether the second call returns
  // that same object or a new one.
  ASSERT_TRUE((*first)->connection("ConGen").value()->setConnectionString("Data Source=x").ok());
  Result<DataEnvironment*> second = deZum_.environment(password);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*first, *second);
  // A single read: the second environment() call reuses the object and does not call the source
  // again.
  EXPECT_EQ(reads, 1);
  EXPECT_EQ((*second)->connection("ConGen").value()->connectionString(), "Data Source=x");
}

TEST_F(DeZumTest, MembersAreFoundWhateverTheirCase) {
  DataEnvironment& env = declaredDeZum();
  // Lookup ignores letter case: "congen" finds the connection, which keeps its declared spelling
  // ConGen.
  Result<Connection*> conGen = env.connection("congen");
  ASSERT_TRUE(conGen.ok());
  EXPECT_EQ((*conGen)->name(), "ConGen");
  Result<Connection*> missing = env.connection("ConNada");
  ASSERT_FALSE(missing.ok());
  // A missing connection is an error with runtime error 438, while a missing command gives null
  // instead.
  EXPECT_EQ(missing.status().runtimeError(), 438);
  EXPECT_EQ(env.command("nada"), nullptr);
}

TEST_F(DeZumTest, CreationFailsWithoutAValidDeclarationAndIsRetriedLater) {
  kov::test::TempDir dir;
  // Writes text to a file in the temporary folder and returns that file's path as a QString.
  const auto write = [&dir](const char* name, const char* text) {
    std::ofstream(dir.path() / name) << text;
    return QString::fromStdString((dir.path() / name).string());
  };
  const struct {
    const char* name;
    QString path;
  } cases[] = {
      {"missing file", QString::fromStdString((dir.path() / "nada.json").string())},
      {"not JSON", write("roto.json", "{\"name\": \"deZum\", ")},
      {"empty object", write("vacio.json", "{}")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString path = c.path;
    // The factory captures path by reference, so assigning to path below changes what this same
    // DeZum reads on its next attempt.
    DeZum deZum([&path](const QString& password) { return declaredEnvironment(path, password); });
    Result<DataEnvironment*> env = deZum.environment([] { return QString("tolku"); });
    ASSERT_FALSE(env.ok());
    // Each of these cases reports runtime error 429 and leaves no environment, so the failure is
    // not kept.
    EXPECT_EQ(env.status().runtimeError(), 429);
    EXPECT_EQ(deZum.existing(), nullptr);
    // the declaration back in place: the next use creates it
    path = QString::fromLatin1(kDeZumDeclaration);
    // The retry succeeds on the same DeZum object, showing that a failed creation is tried again
    // on the next use.
    EXPECT_TRUE(deZum.environment([] { return QString("tolku"); }).ok());
    EXPECT_NE(deZum.existing(), nullptr);
  }
}

TEST(DataEnvironmentTest, InconsistentDeclarationsAreRejected) {
  const QByteArray conn = R"({"name": "C1", "provider": "P", "dataSource": "x.mdb"})";
  // Builds a declaration named de with class K, splicing the given texts into the connections and
  // commands arrays.
  const auto doc = [](const QByteArray& connections, const QByteArray& commands) {
    return R"({"name": "de", "class": "K", "connections": [)" + connections +
           R"(], "commands": [)" + commands + "]}";
  };
  // Each case breaks a single rule; words is a fragment that the error message must contain.
  const struct {
    const char* name;
    QByteArray json;
    const char* words;
  } cases[] = {
      {"bad syntax", "{\"name\": ", "Declaración del entorno de datos no válida"},
      {"array root", "[]", "no es un objeto"},
      {"no class", R"({"name": "de", "connections": [], "commands": []})", "falta la clase"},
      {"connection without source", doc(R"({"name": "C1", "provider": "P"})", ""),
       "conexión incompleta"},
      {"repeated connection", doc(conn + "," + R"({"name": "c1", "provider": "P", "dataSource": "y"})", ""),
       "conexión repetida"},
      {"undeclared connection",
       doc(conn, R"({"name": "A", "connection": "C2", "type": "text", "text": "t"})"),
       "conexión no declarada"},
      {"unknown command type",
       doc(conn, R"({"name": "A", "connection": "C1", "type": "proc", "text": "t"})"),
       "tipo de comando desconocido"},
      {"repeated command",
       doc(conn, R"({"name": "A", "connection": "C1", "type": "text", "text": "t"},)"
                 R"({"name": "A", "connection": "C1", "type": "text", "text": "u"})"),
       "comando repetido"},
      {"unknown parameter type",
       doc(conn, R"({"name": "A", "connection": "C1", "type": "text", "text": "t",)"
                 R"( "parameters": [{"name": "p", "type": "adInteger"}]})"),
       "tipo de parámetro desconocido"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declarations are parsed directly here, without a DeZum, with "pw" as the password.
    auto env = DataEnvironment::fromDeclaration(c.json, "pw");
    ASSERT_FALSE(env.ok());
    // All of these failures share ErrorCode::kCorrupt, so only the message tells them apart.
    EXPECT_EQ(env.status().code(), ErrorCode::kCorrupt);
    EXPECT_NE(env.status().message().find(c.words), std::string::npos) << env.status().message();
  }
  // The same builder with one valid connection and no commands is accepted, so each rejection
  // above comes from the part its case changed.
  auto good = DataEnvironment::fromDeclaration(doc(conn, ""), "pw");
  ASSERT_TRUE(good.ok()) << good.status().message();
}

TEST(DataEnvironmentTest, PasswordCannotChangeTheConnectionStringsKeywords) {
  const QString tail = ";Persist Security Info=False;Jet OLEDB:Database Password=";
  const struct {
    const char* password;
    const char* written;
  } cases[] = {
      {"tolku", "tolku"},
      {"", ""},
      {"a;Data Source=otra.mdb", "\"a;Data Source=otra.mdb\""},
      {"\"x\"", "\"\"\"x\"\"\""},
      {" borde ", "\" borde \""},
      {"con=igual", "con=igual"},
  };
  // The password is wrapped in double quotes when it holds a semicolon, a quote or a leading or
  // trailing space, with inner quotes doubled: "x" becomes """x""". An equals sign alone or an
  // empty value is written as it is.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    // Provider and path stay fixed, so only the password part differs between cases.
    EXPECT_EQ(jetConnectionString("Microsoft.Jet.OLEDB.4.0", "C:\\a.mdb", c.password),
              kJetPrefix + "C:\\a.mdb" + tail + c.written + ";");
  }
}

TEST(DatabasePasswordTest, SettingOverridesTheSuiteValueOnlyWhenPresent) {
  const struct {
    const char* name;
    const char* ini;  // KOV.Ini contents; null for no file
    const char* password;
  } cases[] = {
      {"no settings file", nullptr, "tolku"},
      {"no key", "[General]\r\nPathDatos=C:\\KOV\\DATOS\\\r\n", "tolku"},
      {"key in another section", "[Otra]\r\nClaveBD=x\r\n", "tolku"},
      {"key set", "[General]\r\nClaveBD=otra\r\n", "otra"},
      {"key in other letter case", "[general]\r\nclavebd = Mixta \r\n", "Mixta"},
      {"key set empty", "[General]\r\nClaveBD=\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own prefix, so no settings file from an earlier case is seen.
    kov::test::TempPrefix prefix;
    // Binary mode keeps the \r\n line ends in the file exactly as written.
    if (c.ini) std::ofstream(prefix.driveC() / "windows" / "KOV.Ini", std::ios::binary) << c.ini;
    WinFs fs(prefix.path());
    IniFileProfile profile(fs);
    // Without the file, the section or the key, the result is tolku; a key found in any letter
    // case wins with its value trimmed of spaces, and an empty value gives an empty password.
    EXPECT_EQ(databasePassword(profile), QString(c.password));
  }
}

TEST_F(DeZumTest, PasswordSettingReachesTheDesignTimeStrings) {
  kov::test::TempPrefix prefix;
  std::ofstream(prefix.driveC() / "windows" / "KOV.Ini", std::ios::binary)
      << "[General]\r\nClaveBD=otra\r\n";
  WinFs fs(prefix.path());
  IniFileProfile profile(fs);
  // The source reads the setting when the environment is created, so the override lands in the
  // strings built then.
  Result<DataEnvironment*> env = deZum_.environment([&profile] { return databasePassword(profile); });
  ASSERT_TRUE(env.ok());
  // ConTmp ending with this password and a semicolon shows the setting replaced tolku in the
  // declared strings.
  EXPECT_TRUE((*env)->connection("ConTmp").value()->connectionString().endsWith(
      "Jet OLEDB:Database Password=otra;"));
}

TEST(ConnectionTest, StringAndCloseFollowTheOpenState) {
  // Built without a state, a connection starts closed.
  Connection c("ConGen", "Provider=P;Data Source=a.mdb;");
  EXPECT_EQ(c.state(), kAdStateClosed);
  // Closing a connection that is already closed fails with kAdErrObjectClosed.
  EXPECT_EQ(c.close().number(), kAdErrObjectClosed);

  // While closed, the string may be replaced by any text, even one without a provider.
  ASSERT_TRUE(c.setConnectionString("Data Source=.\\kov.mdb").ok());
  EXPECT_EQ(c.connectionString(), "Data Source=.\\kov.mdb");
  EXPECT_EQ(c.state(), kAdStateClosed);

  // The third argument sets the starting state, so the open case can be tested without a database.
  Connection open("ConGen", "Data Source=a.mdb", kAdStateOpen);
  EXPECT_EQ(open.state(), kAdStateOpen);
  // While open, the change is refused and the old string is kept; after close() the same change
  // succeeds.
  EXPECT_EQ(open.setConnectionString("Data Source=otra").number(), kAdErrObjectOpen);
  EXPECT_EQ(open.connectionString(), "Data Source=a.mdb");
  ASSERT_TRUE(open.close().ok());
  EXPECT_EQ(open.state(), kAdStateClosed);
  ASSERT_TRUE(open.setConnectionString("Data Source=otra").ok());
}

}  // namespace
}  // namespace kov::ado
