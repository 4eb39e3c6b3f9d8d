// kovmdb create, run as a process: the database it writes, the password read
// from a file, and its Spanish messages and exit codes.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <fstream>

#include "independent_readers.h"
#include "platform/jet/check/check.h"
#include "requirements.h"
#include "test_env.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;

// The tool is exercised as a separate process built beside the tests, so each case sees exactly
// the exit code and output a user would.
std::string kovmdb() { return (test::binaryDir() / "tools/kovmdb/kovmdb").string(); }

// Binary mode keeps "\r\n", NUL and non-UTF-8 bytes as given, and the temporary stream is closed
// at the end of the statement, so the file is complete before the tool is started.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(KovmdbCreateTest, WritesDatabaseWithPasswordFromFile) {
  KOV_REQUIRE(test::missingReaders());
  test::TempDir dir;
  struct Case {
    const char* name;
    const char* fileContent;  // nullptr: no --password-file
    const char* password;     // expected; nullptr: none
  } cases[] = {
      {"sin contraseña", nullptr, nullptr},
      {"línea con salto", "contraseña\n", "contraseña"},
      {"salto CRLF", "tolku\r\n", "tolku"},
      {"sin salto final", "clave", "clave"},
      {"20 caracteres no ASCII", "ññññññññññññññññññññ", "ññññññññññññññññññññ"},
  };
  // The counter gives every case its own database and password file (db2.mdb and pw2 for the third
  // case), because create refuses a name that already exists and all cases share one folder.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path db = dir.path() / ("db" + std::to_string(n) + ".mdb");
    std::vector<std::string> args = {kovmdb(), "create", db.string()};
    // A null content leaves the option out entirely; an empty password file is a different case
    // and is refused in the next test.
    if (c.fileContent) {
      const fs::path pw = dir.path() / ("pw" + std::to_string(n));
      writeFile(pw, c.fileContent);
      args.insert(args.end(), {"--password-file", pw.string()});
    }
    // Incremented only after both names are built, so a case's database and password file carry
    // the same index.
    ++n;
    const auto r = test::runCommand(args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "Base de datos creada: " + db.string() + "\n");
    // The password is read back by an independent reader. The 20 "ñ" case is 40 bytes of UTF-8 yet
    // accepted, while 21 ASCII characters are refused in FailuresExitWithOneAndASpanishMessage, so
    // the limit is counted in characters, not bytes.
    const QJsonObject read = test::readWithMdbReader(db);
    if (c.password) {
      EXPECT_EQ(read["password"].toString().toStdString(), c.password);
    } else {
      // With no password file the reader reports a null password, not an empty string.
      EXPECT_TRUE(read["password"].isNull());
    }
    auto report = checkDatabase(db);
    // ASSERT rather than EXPECT: the report is dereferenced next, which needs the check itself to
    // have run.
    ASSERT_TRUE(report.ok());
    EXPECT_TRUE(report->clean());
  }
}

TEST(KovmdbCreateTest, PasswordFilesAreOneLineOfUtf8Text) {
  test::TempDir dir;
  // The same destination serves every case; since each case requires it to stay absent, a wrongful
  // creation would also fail the checks of the cases after it.
  const fs::path fresh = dir.path() / "fresh.mdb";
  struct Case {
    const char* name;
    std::string content;  // of the password file
    const char* reason;   // part of the message
  } cases[] = {
      {"empty", "", "está vacío"},
      {"only a line break", "\n", "está vacío"},
      {"byte-order mark", "\xEF\xBB\xBF" "clave\n", "marca de orden de bytes"},
      {"Latin-1", "contrase\xF1" "a\n", "no es texto UTF-8"},
      {"NUL inside", std::string("cla\0ve", 6), "caracteres de control"},
      {"binary", std::string("\xFE\xFF\x01\x02\x03", 5), "no es texto UTF-8"},
      {"second line", "clave\notra\n", "más de una línea"},
      {"empty second line", "clave\n\n", "más de una línea"},
      {"lone carriage return", "clave\rotra", "más de una línea"},
      {"longer than any password", std::string(300, 'a'), "demasiado largo"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path pw = dir.path() / ("pw" + std::to_string(n++));
    writeFile(pw, c.content);
    const auto r =
        test::runCommand({kovmdb(), "create", fresh.string(), "--password-file", pw.string()});
    EXPECT_EQ(r.exitCode, 1);
    // Only the reason is matched, so the wording around it may change; "demasiado largo" here, for
    // 300 bytes, is a different message from the invalid-password one given for 21 characters.
    EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(fresh));
  }
  // Devices are not password files (and are never read).
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    SCOPED_TRACE(device);
    const auto r = test::runCommand({kovmdb(), "create", fresh.string(), "--password-file", device});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("no es un archivo normal"), std::string::npos) << r.output;
  }
  // A folder as password file: only the exit code and the absence of the database are required,
  // not the wording.
  const auto folder =
      test::runCommand({kovmdb(), "create", fresh.string(), "--password-file", dir.path().string()});
  EXPECT_EQ(folder.exitCode, 1);
  EXPECT_FALSE(fs::exists(fresh));
}

TEST(KovmdbCreateTest, FailuresExitWithOneAndASpanishMessage) {
  test::TempDir dir;
  const fs::path taken = dir.path() / "taken.mdb";
  // A single byte that is no database still counts as taken: create refuses any existing name
  // rather than overwriting it.
  writeFile(taken, "x");
  const fs::path longPassword = dir.path() / "long";
  // Twenty-one characters plus the line break, one over the 20 accepted in
  // WritesDatabaseWithPasswordFromFile.
  writeFile(longPassword, "123456789012345678901\n");
  const fs::path fresh = (dir.path() / "fresh.mdb");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // part of the output
  } cases[] = {
      {"file exists", {taken.string()}, "Ya existe un archivo con el nombre"},
      {"no file", {}, "uso: kovmdb create"},
      {"two files", {fresh.string(), fresh.string()}, "uso: kovmdb create"},
      {"unknown option", {fresh.string(), "--pwd", "x"}, "uso: kovmdb create"},
      {"missing password file",
       {fresh.string(), "--password-file", (dir.path() / "none").string()},
       "no se puede leer el fichero de contraseña"},
      {"password too long", {fresh.string(), "--password-file", longPassword.string()},
       "La contraseña no es válida"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {kovmdb(), "create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = test::runCommand(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // Holds for the usage errors too, including "two files", which names fresh twice.
    EXPECT_FALSE(fs::exists(fresh));
  }
}

}  // namespace
}  // namespace kov::jet
