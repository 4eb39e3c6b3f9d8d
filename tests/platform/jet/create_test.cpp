// createDatabase: new files are read back by mdbtools and mdb-reader, carry
// the header fields asked for, and every failure leaves the folder as it was.
#include "platform/jet/fault_text.h"
#include "platform/jet/write/create.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonObject>
#include <csignal>
#include <cstring>
#include <fstream>
#include <set>

#include "independent_readers.h"
#include "platform/jet/format/bytes.h"
#include "platform/jet/check/check.h"
#include "platform/jet/format/rc4.h"
#include "requirements.h"
#include "test_env.h"
#include "unprivileged.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;
using test::runCommand;

// Locale string used by most tests here. The LocaleStrings cases show that it parses, and the
// header test reads 0x0409 as the sort order and 1252 as the code page back from it.
constexpr char kGeneral[] = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// Collects the names of the entries directly in `dir`, without recursing. Comparing two of these
// sets shows whether a failed call added or removed anything at the folder's top level.
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Returns the whole file as raw bytes. A file that cannot be opened reads as an empty vector, so
// the size assertions that follow catch that case too.
std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opens the file in text mode and truncates any existing content before writing `text`.
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Creates a database at `path`: the runtime error number reported, 0 for
// success.
int created(const fs::path& path) {
  const Status s = createDatabase(path, kGeneral);
  // Folding success into 0 makes the result a plain int, which the lambdas given to
  // runAsUnprivilegedUser and runInChild return.
  return s.ok() ? 0 : s.runtimeError();
}

TEST(CreateDatabaseTest, IndependentReadersOpenNewDatabasesWithAndWithoutPassword) {
  KOV_REQUIRE(test::missingReaders());
  struct Case {
    const char* name;
    std::string password;
  } cases[] = {
      {"sin contraseña", ""},
      {"ascii", "tolku"},
      {"no ascii", "contraseña"},
      {"veinte caracteres", "12345678901234567890"},
      {"veinte no ascii", "ñáéíóúüÑÁÉÍÓÚÜçÇ€ªº¿"},
  };
  test::TempDir dir;
  int n = 0;
  // Each case writes its own file (db0.mdb, db1.mdb, …), so earlier files stay in the folder and
  // cannot be mistaken for the current one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / ("db" + std::to_string(n++) + ".mdb");
    std::string locale = kGeneral;
    // The password becomes one more `;pwd=` part. The case with no password leaves the general
    // locale unchanged. The last case has 20 characters but many more UTF-8 bytes, so the accepted
    // length is not counted in bytes.
    if (!c.password.empty()) locale += ";pwd=" + c.password;
    ASSERT_TRUE(createDatabase(file, locale).ok());
    // Every new database is 16 pages of 4096 bytes, 65536 bytes in all, with or without a
    // password.
    EXPECT_EQ(fs::file_size(file), 16u * 4096u);
    auto report = checkDatabase(file);
    ASSERT_TRUE(report.ok()) << report.status().message();
    // Each finding is reported as a separate failure with readable text, so a fresh file must
    // check with no findings at all.
    for (const Fault& f : report->findings) ADD_FAILURE() << describeFault(f, report->tableNames);

    EXPECT_EQ(runCommand({"mdb-ver", file.string()}).output, "JET4\n");
    const auto user = runCommand({"mdb-tables", "-1", file.string()});
    EXPECT_EQ(user.exitCode, 0);
    EXPECT_EQ(user.output, "");
    // With -S, mdb-tables also lists the system tables. The expected text fixes both the four
    // names and their order.
    const auto system = runCommand({"mdb-tables", "-1", "-S", file.string()});
    EXPECT_EQ(system.output, "MSysObjects\nMSysACEs\nMSysQueries\nMSysRelationships\n");
    EXPECT_EQ(runCommand({"mdb-schema", file.string()}).exitCode, 0);
    const auto catalog = runCommand({"mdb-export", "-H", file.string(), "MSysObjects"});
    // With -H, mdb-export prints no header line, so 8 newlines means 8 catalog rows. This matches
    // the 8 objects mdb-reader returns below.
    EXPECT_EQ(std::count(catalog.output.begin(), catalog.output.end(), '\n'), 8) << catalog.output;

    // A second reader, independent of mdbtools, gives row counts per system table and recovers the
    // password.
    const QJsonObject read = test::readWithMdbReader(file);
    ASSERT_FALSE(read.contains("error")) << read["error"].toString().toStdString();
    EXPECT_TRUE(read["userTables"].toObject().isEmpty());
    const QJsonObject systemTables = read["systemTables"].toObject();
    EXPECT_EQ(systemTables["MSysObjects"].toInt(), 8);
    EXPECT_EQ(systemTables["MSysACEs"].toInt(), 16);
    EXPECT_EQ(systemTables["MSysQueries"].toInt(), 0);
    EXPECT_EQ(systemTables["MSysRelationships"].toInt(), 0);
    EXPECT_EQ(read["objects"].toArray().size(), 8);
    // mdb-reader must report a null password when none was set, and otherwise the exact string
    // given, including non-ASCII characters.
    if (c.password.empty()) {
      EXPECT_TRUE(read["password"].isNull());
    } else {
      EXPECT_EQ(read["password"].toString().toStdString(), c.password);
    }
  }
}

TEST(CreateDatabaseTest, HeaderKeepsCreationDateAndMasksPasswordWithIt) {
  // Worked example of the format notes: this date with password "password".
  const std::uint8_t dateBytes[8] = {0x9b, 0xbf, 0x57, 0xa9, 0x15, 0xc3, 0xe5, 0x40};
  CreateOptions dated;
  // Pins the creation date so the masked password bytes are reproducible. The expected stored
  // bytes below depend on this exact date.
  dated.creationDate = leDouble(dateBytes);
  const double date = *dated.creationDate;
  test::TempDir dir;
  const fs::path file = dir.path() / "a.mdb";
  ASSERT_TRUE(createDatabase(file, std::string(kGeneral) + ";pwd=password", dated).ok());

  std::vector<std::uint8_t> page0 = readFile(file);
  // Only page 0 is needed. The full size is asserted first, then the copy is cut to one page.
  ASSERT_EQ(page0.size(), 65536u);
  page0.resize(4096);
  // RC4 is symmetric, so applying the fixed key over the 128 masked header bytes restores the
  // plain fields. All offsets read below refer to this unmasked page.
  rc4Apply(header::kObscureKey, std::span(page0).subspan(header::kObscuredOffset, 128));
  // Reads the 20 bytes at 0x42 as stored after unmasking. They must still differ from the plain
  // password text, because the date masks them.
  const std::vector<std::uint8_t> stored(page0.begin() + 0x42, page0.begin() + 0x42 + 20);
  EXPECT_EQ(stored, (std::vector<std::uint8_t>{0x68, 0xae, 0x61, 0x00, 0x6b, 0xae, 0x73, 0x00,
                                              0x6f, 0xae, 0x6f, 0x00, 0x6a, 0xae, 0x64, 0x00,
                                              0x18, 0xae, 0x00, 0x00}));
  EXPECT_EQ(le16(&page0[header::kJet4SortOrderOffset]), 0x0409);
  EXPECT_EQ(le16(&page0[header::kCodePageOffset]), 1252);
  // Exact equality of doubles: the date must be stored bit for bit, with no rounding.
  EXPECT_EQ(leDouble(&page0[header::kJet4CreationDateOffset]), date);

  // The same date gives the same bytes: nothing else in the file varies.
  const fs::path again = dir.path() / "b.mdb";
  ASSERT_TRUE(createDatabase(again, std::string(kGeneral) + ";pwd=password", dated).ok());
  // Two files created with the same date and password must be identical byte for byte. This shows
  // no other field takes the time or a random value.
  EXPECT_EQ(readFile(file), readFile(again));
}

TEST(CreateDatabaseTest, CreationDateDefaultsToNow) {
  test::TempDir dir;
  // Taken before the call, so the stored date can be no earlier than this.
  const double before = jetDateNow();
  ASSERT_TRUE(createDatabase(dir.path() / "a.mdb", kGeneral).ok());
  auto page0 = readFile(dir.path() / "a.mdb");
  page0.resize(4096);
  rc4Apply(header::kObscureKey, std::span(page0).subspan(header::kObscuredOffset, 128));
  const double stored = leDouble(&page0[header::kJet4CreationDateOffset]);
  EXPECT_GE(stored, before);
  // Dates here are in days, so 60.0 / kSecondsPerDay allows one minute between `before` and the
  // stored value.
  EXPECT_LT(stored - before, 60.0 / kSecondsPerDay);
}

TEST(CreateDatabaseTest, FailuresNameTheCauseAndLeaveTheFolderAsItWas) {
  test::TempDir dir;
  const fs::path d = dir.path();
  // Each existing name is something a create must not replace: a regular file, an empty directory,
  // and a symlink whose target does not exist.
  writeFile(d / "taken.mdb", "original");
  fs::create_directory(d / "folder.mdb");
  fs::create_symlink(d / "nowhere", d / "dangling.mdb");
  writeFile(d / "plain.txt", "x");
  // Snapshot of the folder. Every failing case is compared against it, so no case may leave a
  // partial file behind.
  const std::set<std::string> before = entries(d);

  struct Case {
    const char* name;
    fs::path path;
    int number;
  } cases[] = {
      {"file exists", d / "taken.mdb", kErrFileExists},
      {"folder of that name", d / "folder.mdb", kErrFileExists},
      {"dangling link of that name", d / "dangling.mdb", kErrFileExists},
      {"parent is a file", d / "plain.txt" / "x.mdb", kErrPathNotFound},
      {"parent missing", d / "missing" / "x.mdb", kErrPathNotFound},
      {"empty path", fs::path(), kErrBadFileName},
      {"folder path", d / "sub" / "", kErrBadFileName},
      {"dot", d / ".", kErrBadFileName},
      {"name too long", d / (std::string(300, 'n') + ".mdb"), kErrBadFileName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status s = createDatabase(c.path, kGeneral);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.runtimeError(), c.number) << s.message();
    EXPECT_FALSE(s.message().empty());
    // Comparing after every case also catches a file left by an earlier case.
    EXPECT_EQ(entries(d), before);
  }
  std::ifstream in(d / "taken.mdb");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "original");
  // The dangling link's target must not have been created by following the link.
  EXPECT_FALSE(fs::exists(d / "nowhere"));
  // Nothing may have been written inside the directory named folder.mdb.
  EXPECT_TRUE(fs::is_empty(d / "folder.mdb"));
}

TEST(CreateDatabaseTest, FolderThatMayNotBeWrittenIsRefused) {
  // Root may write anywhere, so the attempt runs as an unprivileged user.
  test::TempDir dir;
  const fs::path locked = dir.path() / "locked";
  fs::create_directory(locked);
  // Others may only traverse the parent folder, not list or create in it. The locked folder gives
  // others read and traverse access but no write.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(locked, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const bool root = ::geteuid() == 0;
  // Without root, the owner's own write bit is also removed so the attempt is refused. It is put
  // back right after the attempt.
  if (!root) fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const std::optional<int> number =
      test::runAsUnprivilegedUser([&locked] { return created(locked / "x.mdb"); });
  if (!root) fs::permissions(locked, fs::perms::owner_all);
  // Compares the engaged value of the optional. An empty optional, meaning no result came back,
  // fails this check.
  EXPECT_EQ(number, kErrPermissionDenied);
  EXPECT_TRUE(fs::is_empty(locked));
}

TEST(CreateDatabaseTest, WriteFailureHalfwayLeavesNoFile) {
  // A file size limit of two pages makes the write fail after the first bytes.
  test::TempDir dir;
  // Runs in a child process so the file size limit and the signal setting do not affect the test
  // process.
  const std::optional<int> number = test::runInChild([&dir] {
    // The default action of SIGXFSZ ends the process. Ignoring it makes the write that crosses the
    // limit return an error, which createDatabase must report as kErrDiskFull.
    std::signal(SIGXFSZ, SIG_IGN);
    // 8192 bytes is two 4096-byte pages, far below the 65536 bytes a new file needs.
    rlimit limit{8192, 8192};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return created(dir.path() / "x.mdb");
  });
  EXPECT_EQ(number, kErrDiskFull);
  // The partly written file must be removed, leaving the folder empty.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(CreateDatabaseTest, LocaleStrings) {
  struct Case {
    const char* name;
    std::string locale;
    std::optional<ErrorCode> code;  // none: parsed
    std::string password;
  } cases[] = {
      {"general", kGeneral, std::nullopt, ""},
      {"general with password", std::string(kGeneral) + ";pwd=tolku", std::nullopt, "tolku"},
      {"keys in any case, decimal LANGID", ";langid=1033;Cp=1252;PWD=a=b", std::nullopt, "a=b"},
      {"empty: defaults", "", std::nullopt, ""},
      {"other sort order", ";LANGID=0x040A;CP=1252;COUNTRY=0", ErrorCode::kNotSupported, ""},
      {"other code page", ";LANGID=0x0409;CP=850;COUNTRY=0", ErrorCode::kNotSupported, ""},
      {"unknown key", ";LANGID=0x0409;COLOR=1", ErrorCode::kInvalidArgument, ""},
      {"malformed number", ";LANGID=0x04G9", ErrorCode::kInvalidArgument, ""},
      {"part without value", ";LANGID", ErrorCode::kInvalidArgument, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parseLocale(c.locale);
    // `code` is an optional: nullopt expects the parse to succeed.
    EXPECT_EQ(parsed.status().code(), c.code) << parsed.status().message();
    if (parsed.ok()) {
      EXPECT_EQ(parsed->password, c.password);
    }
  }
}

TEST(CreateDatabaseTest, UnusablePasswordOrLocaleWritesNothing) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string locale;
  } cases[] = {
      {"21 characters", std::string(kGeneral) + ";pwd=123456789012345678901"},
      {"invalid UTF-8", std::string(kGeneral) + ";pwd=\xff\xfe"},
      {"NUL inside", std::string(kGeneral) + std::string(";pwd=a\0b", 8)},
      {"other sort order", ";LANGID=0x040A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status s = createDatabase(dir.path() / "x.mdb", c.locale);
    EXPECT_FALSE(s.ok());
    // A runtime error number of 0 on a failed status means the refusal is about the argument, not
    // the file system.
    EXPECT_EQ(s.runtimeError(), 0);
    // The refusal happens before anything reaches the folder.
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

}  // namespace
}  // namespace kov::jet
