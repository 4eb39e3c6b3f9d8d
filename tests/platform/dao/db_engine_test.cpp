// DBEngine.CreateDatabase over a temporary Wine-style prefix: Windows paths,
// relative ones included, reach the engine; each failure comes back as the
// DAO error number with a Spanish description and leaves no file behind.
#include "platform/dao/db_engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonObject>
#include <fstream>
#include <iterator>
#include <set>

#include "independent_readers.h"
#include "lock_holder.h"
#include "platform/winfs/winfs.h"
#include "requirements.h"
#include "test_env.h"
#include "unprivileged.h"

namespace kov::dao {
namespace {

namespace fs = std::filesystem;

// Lists every path under dir, recursively, as full strings; comparing two listings shows whether a
// call left or removed any file.
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(e.path().string());
  return names;
}

class DBEngineTest : public ::testing::Test {
 protected:
  // Makes C:\datos the current directory, so relative names such as .\kov.mdb and x.mdb resolve
  // inside it.
  void SetUp() override {
    fs::create_directories(prefix_.driveC() / "datos");
    ASSERT_TRUE(fs_.changeDrive("C:").ok());
    ASSERT_TRUE(fs_.changeDirectory("C:\\datos").ok());
  }
  fs::path datos() const { return prefix_.driveC() / "datos"; }

  // Members are initialized in declaration order: the prefix first, then fs_ over its path, then
  // engine_ over fs_.
  test::TempPrefix prefix_;
  WinFs fs_{prefix_.path()};
  DBEngine engine_{fs_};
};

TEST_F(DBEngineTest, RelativePathCreatesInCurrentDirectoryAndDatabaseCloses) {
  Result<Database> db = engine_.CreateDatabase(".\\kov.mdb", kDbLangGeneral);
  ASSERT_TRUE(db.ok()) << db.status().message();
  // Name() gives the resolved Windows path, while hostPath() gives the file on the host.
  EXPECT_EQ(db->Name(), "C:\\datos\\kov.mdb");
  EXPECT_EQ(db->hostPath(), datos() / "kov.mdb");
  EXPECT_EQ(fs::file_size(datos() / "kov.mdb"), 65536u);
  // The format check runs only when the external readers are available.
  if (test::available(test::missingReaders())) {
    EXPECT_EQ(test::runCommand({"mdb-ver", (datos() / "kov.mdb").string()}).output, "JET4\n");
  }

  EXPECT_TRUE(db->Close().ok());
  EXPECT_FALSE(db->isOpen());
  // A second close is refused with a DAO number and a Spanish message.
  const Status again = db->Close();
  EXPECT_EQ(again.number(), kDaoObjectInvalid);
  EXPECT_EQ(again.message(), "El objeto no es válido o ya no está definido.");
}

TEST_F(DBEngineTest, PasswordInLocaleIsStoredAndAcceptedOptions) {
  KOV_REQUIRE(test::missingReaders());
  // The password travels in the locale string, after the language part, as ;pwd=.
  const QString locale = QString(kDbLangGeneral) + ";pwd=contraseña";
  // Options 0, dbVersion40 and dbVersion40 | dbDecrypt are each accepted, and each one stores the
  // password.
  for (int options : {0, int(dbVersion40), dbVersion40 | dbDecrypt}) {
    SCOPED_TRACE(options);
    const QString name = QStringLiteral("C:\\datos\\clave%1.mdb").arg(options);
    Result<Database> db = engine_.CreateDatabase(name, locale, options);
    ASSERT_TRUE(db.ok()) << db.status().message();
    const QJsonObject read = test::readWithMdbReader(db->hostPath());
    EXPECT_EQ(read["password"].toString(), "contraseña");
  }
}

TEST_F(DBEngineTest, FailuresGiveDaoErrorsAndLeaveNothing) {
  { std::ofstream(datos() / "kov.mdb") << "anterior"; }
  const std::set<std::string> before = entries(prefix_.path());
  struct Case {
    const char* name;
    QString path;
    QString locale;
    int options;
    int number;
    const char* description;  // start of the description
  } cases[] = {
      {"exists, other case", "C:\\DATOS\\KOV.MDB", kDbLangGeneral, 0, kDaoDatabaseExists,
       "La base de datos ya existe."},
      {"missing folder", "C:\\nada\\x.mdb", kDbLangGeneral, 0, kDaoInvalidPath,
       "'C:\\nada' no es una ruta válida."},
      {"folder is a file", "C:\\datos\\kov.mdb\\x.mdb", kDbLangGeneral, 0, kDaoInvalidPath,
       "'C:\\datos\\kov.mdb' no es una ruta válida."},
      {"missing drive", "Q:\\x.mdb", kDbLangGeneral, 0, kDaoInvalidPath, "'Q:\\x.mdb' no es una ruta válida."},
      {"malformed", "C:\\da|tos\\x.mdb", kDbLangGeneral, 0, kDaoInvalidPath, "'C:\\da|tos\\x.mdb' no es"},
      {"drive root", "C:\\", kDbLangGeneral, 0, kDaoInvalidFileName, "'C:\\' no es un nombre de archivo válido."},
      {"password of 21", "x.mdb", QString(kDbLangGeneral) + ";pwd=123456789012345678901", 0,
       kDaoInvalidPassword, "Contraseña no válida."},
      {"encryption", "x.mdb", kDbLangGeneral, dbEncrypt, kDaoInvalidArgument, "Argumento no válido."},
      {"Jet 3 format", "x.mdb", kDbLangGeneral, dbVersion30, kDaoInvalidArgument, "Argumento no válido."},
      {"other sort order", "x.mdb", ";LANGID=0x040A;CP=1252;COUNTRY=0", 0, kDaoInvalidArgument,
       "Argumento no válido."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Database> db = engine_.CreateDatabase(c.path, c.locale, c.options);
    ASSERT_FALSE(db.ok());
    EXPECT_EQ(db.status().number(), c.number);
    EXPECT_EQ(db.error().numbering(), ErrorNumbering::kDao);
    // rfind with start position 0 checks that the message begins with the description.
    EXPECT_EQ(db.status().message().rfind(c.description, 0), 0u) << db.status().message();
    // Each refusal must leave the whole tree exactly as before, kov.mdb included.
    EXPECT_EQ(entries(prefix_.path()), before);
  }
}

TEST_F(DBEngineTest, FolderThatMayNotBeWrittenGives3051) {
  // Root may write anywhere, so the attempt runs as an unprivileged user in a
  // child process; every folder above stays searchable for it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  // Adds read and search permission for others on datos and on each folder above it, up to and
  // including the prefix, so the unprivileged user can reach datos.
  for (fs::path p = datos(); p != prefix_.path().parent_path(); p = p.parent_path()) {
    fs::permissions(p, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
  }
  // The child returns 0 on success, or the DAO number, which the parent receives as the optional's
  // value.
  const std::optional<int> number = test::runAsUnprivilegedUser([this] {
    Result<Database> db = engine_.CreateDatabase("C:\\datos\\x.mdb", kDbLangGeneral);
    return db.ok() ? 0 : db.status().number();
  });
  EXPECT_EQ(number, kDaoCannotOpenFile);
  EXPECT_TRUE(fs::is_empty(datos()));
}

// CompactDatabase: a database made here with a password compacts with
// ";pwd=", and each refusal is its DAO number, the source kept and no
// destination left.
TEST_F(DBEngineTest, CompactDatabaseKeepsThePasswordAndMapsRefusals) {
  const QString locale = QString(kDbLangGeneral) + ";pwd=clave";
  Result<Database> db = engine_.CreateDatabase("C:\\datos\\gen.mdb", locale);
  ASSERT_TRUE(db.ok()) << db.status().message();
  ASSERT_TRUE(db->Close().ok());
  std::ifstream in(datos() / "gen.mdb", std::ios::binary);
  // The source bytes are kept so the end of the test can show that no compaction or refusal
  // altered gen.mdb.
  const std::string source{std::istreambuf_iterator<char>(in), {}};
  { std::ofstream(datos() / "roto.mdb") << "no es una base de datos"; }

  // The relative source resolves inside C:\datos, and the password is passed in the connect
  // argument.
  Status s = engine_.CompactDatabase("gen.mdb", "C:\\datos\\nueva.mdb", {}, 0, ";pwd=clave");
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_TRUE(fs::exists(datos() / "nueva.mdb"));
  if (test::available(test::missingReaders())) {
    EXPECT_EQ(test::readWithMdbReader(datos() / "nueva.mdb")["password"].toString(), "clave");
  }
  // A wrong or missing password gives kDaoInvalidPassword; ;PWD= in upper case is accepted, so
  // that case gets past the password and fails on nueva.mdb, which was made above.
  struct Case {
    QString source, destination, locale, connect;
    int options;
    int error;
  } cases[] = {
      {"gen.mdb", "otra.mdb", {}, ";pwd=mala", 0, kDaoInvalidPassword},
      {"gen.mdb", "otra.mdb", {}, {}, 0, kDaoInvalidPassword},
      {"gen.mdb", "nueva.mdb", {}, ";PWD=clave", 0, kDaoDatabaseExists},
      {"falta.mdb", "otra.mdb", {}, {}, 0, kDaoFileNotFound},
      {"roto.mdb", "otra.mdb", {}, {}, 0, kDaoDamagedDatabase},
      {"gen.mdb", "otra.mdb", kDbLangGeneral, ";pwd=clave", 0, kDaoInvalidArgument},
      {"gen.mdb", "otra.mdb", {}, ";pwd=clave", dbVersion30, kDaoInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.toStdString() + " " + c.connect.toStdString());
    // The listing is taken for each case, since nueva.mdb was added after the earlier snapshots.
    const std::set<std::string> before = entries(prefix_.path());
    s = engine_.CompactDatabase(c.source, c.destination, c.locale, c.options, c.connect);
    EXPECT_EQ(s.number(), c.error) << s.message();
    EXPECT_EQ(entries(prefix_.path()), before);
  }
  EXPECT_EQ(engine_.CompactDatabase("gen.mdb", "otra.mdb", {}, 0, ";pwd=mala").message(),
            "No es una contraseña válida.");
  {
    // A Windows program under Wine holding its Jet lock on the database.
    test::Holder wine(datos() / "gen.mdb", F_WRLCK, 0x10000000, 1);
    const std::set<std::string> before = entries(prefix_.path());
    // While another process holds the lock, compaction is refused as file in use and no
    // destination is created.
    s = engine_.CompactDatabase("gen.mdb", "otra.mdb", {}, 0, ";pwd=clave");
    EXPECT_EQ(s.number(), kDaoFileInUse);
    EXPECT_EQ(s.message(), "No se puede usar 'gen.mdb'; el archivo ya está en uso.");
    EXPECT_EQ(entries(prefix_.path()), before);
  }
  std::ifstream again(datos() / "gen.mdb", std::ios::binary);
  // After every call above, gen.mdb still holds the bytes read before compaction.
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(again), {}) == source);
}


// RepairDatabase: a healthy database is left as it is, a mendable one is
// mended in place, and each refusal is its DAO number with the file kept.
TEST_F(DBEngineTest, RepairDatabaseMendsInPlaceAndMapsRefusals) {
  Result<Database> db = engine_.CreateDatabase("C:\\datos\\gen.mdb", kDbLangGeneral);
  ASSERT_TRUE(db.ok()) << db.status().message();
  ASSERT_TRUE(db->Close().ok());
  const fs::path gen = datos() / "gen.mdb";
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string healthy = slurp(gen);
  // A healthy database is left byte for byte as it was.
  Status s = engine_.RepairDatabase("gen.mdb");
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_TRUE(slurp(gen) == healthy);

  { std::ofstream(gen, std::ios::binary | std::ios::app) << "cola de una página a medias"; }
  // The appended tail is removed in place; the absolute name works as well as the relative one.
  s = engine_.RepairDatabase("C:\\datos\\gen.mdb");
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_TRUE(slurp(gen) == healthy);  // the empty database, compacted, is the same

  { std::ofstream(datos() / "roto.mdb") << "no es una base de datos"; }
  struct Case {
    QString name;
    int error;
  } cases[] = {
      {"falta.mdb", kDaoFileNotFound},
      {"Q:\\nada\\gen.mdb", kDaoInvalidPath},
      {"roto.mdb", kDaoDamagedDatabase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const std::set<std::string> before = entries(prefix_.path());
    s = engine_.RepairDatabase(c.name);
    EXPECT_EQ(s.number(), c.error) << s.message();
    // Refusals change nothing in the tree, and roto.mdb keeps its text.
    EXPECT_EQ(entries(prefix_.path()), before);
  }
  EXPECT_EQ(slurp(datos() / "roto.mdb"), "no es una base de datos");
  {
    // A lock held by another process makes repair fail as file in use.
    test::Holder wine(gen, F_WRLCK, 0x10000000, 1);
    s = engine_.RepairDatabase("gen.mdb");
    EXPECT_EQ(s.number(), kDaoFileInUse);
    EXPECT_EQ(s.message(), "No se puede usar 'gen.mdb'; el archivo ya está en uso.");
  }
  // Neither the refusals nor the lock changed gen.mdb.
  EXPECT_TRUE(slurp(gen) == healthy);
}

}  // namespace
}  // namespace kov::dao
