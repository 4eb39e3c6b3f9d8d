// kovmdb as a user runs it (a real process) over the real Jet fixtures: dump
// agrees with the independent readers mdb-reader and mdb-export, check finds
// every fixture clean, info says what the fixture list says, and failures end
// with exit 1 and a Spanish reason on stderr: naming the file as it was given,
// on a line of their own after the progress bar, and past a file-size limit
// as past a full disk.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/jet/read/database.h"
#include "platform/jet/format/format.h"
#include "requirements.h"
#include "run_command.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;

struct ProcessRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// The runner's own failure text is appended to stderr so that any report about the run itself
// appears in assertion messages beside the program's output.
ProcessRun runProcess(const QString& program, const QStringList& args) {
  std::vector<std::string> argv{program.toStdString()};
  for (const QString& a : args) argv.push_back(a.toStdString());
  const kov::test::CommandResult r = kov::test::runCommand(argv, {.separateErrors = true});
  return {r.exitCode, QByteArray::fromStdString(r.output),
          QByteArray::fromStdString(r.errors + r.failure)};
}

ProcessRun kovmdb(const QStringList& args) { return runProcess(QStringLiteral(KOVMDB_PATH), args); }

// EXPECT, not ASSERT: a parse error is recorded and the empty object of an invalid document is
// returned, so the caller's comparisons fail instead of the test stopping.
QJsonObject parseObject(const QByteArray& text) {
  QJsonParseError error{};
  QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  return doc.object();
}

struct Fixture {
  const char* file;
  const char* password;      // what mdb-reader needs to open it
  bool readerOrderDiffers;   // mdb-reader reads relocated rows where their data lies
};

// Only the overflow fixture reads its rows in a different order, and only the protected fixture
// needs a password for the reader script.
const Fixture kFixtures[] = {
    {"reader-V1997-test.mdb", nullptr, false},
    {"reader-V2000-test.mdb", nullptr, false},
    {"reader-V2000-with-password.mdb", "password", false},
    {"reader-V2003-no-password.mdb", nullptr, false},
    {"jackcess-emptyJet4.mdb", nullptr, false},
    {"jackcess-delTestV1997.mdb", nullptr, false},
    {"jackcess-delTestV2000.mdb", nullptr, false},
    {"jackcess-indexTestV1997.mdb", nullptr, false},
    {"jackcess-indexTestV2000.mdb", nullptr, false},
    {"jackcess-compIndexTestV2000.mdb", nullptr, false},
    {"jackcess-overflowTestV2000.mdb", nullptr, true},
};

class KovmdbFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KOV_REQUIRE(kov::test::missingJetFixtures());
    dir_ = kov::test::sharedDir() / "fixtures/jet";
  }
  QString path(const Fixture& f) const { return QString::fromStdString((dir_ / f.file).string()); }
  fs::path dir_;
};

// Each row becomes compact JSON text and the list is sorted, so order is ignored but a duplicated
// row still has to appear as many times on both sides.
QList<QByteArray> sortedRows(const QJsonArray& rows) {
  QList<QByteArray> out;
  for (const auto& r : rows) out.append(QJsonDocument(r.toArray()).toJson(QJsonDocument::Compact));
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(KovmdbFixtureTest, DumpAgreesWithMdbReader) {
  const fs::path script = kov::test::sourceDir() / "tests/node/dump-mdb-reader.mjs";
  // The reader is a Node module installed under the source tree; without it the script cannot run.
  ASSERT_TRUE(fs::exists(kov::test::sourceDir() / "tests/node/node_modules/mdb-reader"))
      << "mdb-reader is missing: run bash scripts/setup.sh";
  for (const auto& f : kFixtures) {
    SCOPED_TRACE(f.file);
    ProcessRun ours = kovmdb({"dump", "--json", path(f)});
    ASSERT_EQ(ours.exitCode, 0) << ours.err.toStdString();
    QStringList args{QString::fromStdString(script.string()), path(f)};
    // The password is passed to the script as an extra argument after the file.
    if (f.password) args << f.password;
    ProcessRun theirs = runProcess("node", args);
    ASSERT_EQ(theirs.exitCode, 0) << theirs.err.toStdString();
    const QJsonObject a = parseObject(ours.out)["tables"].toObject();
    const QJsonObject b = parseObject(theirs.out)["tables"].toObject();
    // The table names must match exactly before rows are compared, then each table named by the
    // reader is looked up in the dump.
    EXPECT_EQ(a.keys(), b.keys());
    for (const QString& table : b.keys()) {
      SCOPED_TRACE(table.toStdString());
      const QJsonObject ta = a[table].toObject(), tb = b[table].toObject();
      EXPECT_EQ(ta["columns"], tb["columns"]);
      if (f.readerOrderDiffers)
        EXPECT_EQ(sortedRows(ta["rows"].toArray()), sortedRows(tb["rows"].toArray()));
      else
        EXPECT_EQ(ta["rows"], tb["rows"]);
    }
  }
}

// One CSV record of mdb-export: fields and whether each was quoted.
struct CsvField {
  std::string text;
  // Tells an empty quoted field, an empty string, from an empty unquoted one, which exportedCell
  // treats as null.
  bool quoted = false;
};

// A small state machine over the text. Inside quotes a doubled quote yields one quote and line
// breaks are kept; outside, commas end fields, "\n" ends a record and "\r" is dropped so CRLF
// lines parse like LF. For a,"b""c" then a line break then x, the result is [[a, b"c], [x]].
std::vector<std::vector<CsvField>> parseCsv(const std::string& s) {
  std::vector<std::vector<CsvField>> rows;
  std::vector<CsvField> row;
  CsvField field;
  bool inQuotes = false, any = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (inQuotes) {
      if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
        field.text += '"';
        ++i;
      } else if (c == '"') {
        inQuotes = false;
      } else {
        field.text += c;
      }
      continue;
    }
    if (c == '"') {
      inQuotes = true;
      field.quoted = true;
      any = true;
    } else if (c == ',') {
      row.push_back(field);
      field = {};
      // Set on a comma too, so a record ending in "a," still has its empty second field pushed at
      // the end.
      any = true;
    } else if (c == '\n') {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field = {};
      // Cleared after each record, so text ending in a line break adds no empty record.
      any = false;
    } else if (c != '\r') {
      field.text += c;
      any = true;
    }
  }
  // Only a last record without a final line break is still pending here.
  if (any) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

// A cell of our dump in the form mdb-export writes it (-b hex, ISO date/time).
std::string asExported(const QJsonValue& v, std::uint8_t type) {
  namespace ct = kov::jet::column_type;
  // Null becomes the same marker that exportedCell gives an empty unquoted field, so both sides
  // agree on nulls without fixing what mdb-export prints for them.
  if (v.isNull()) return "<null>";
  if (v.isBool()) return v.toBool() ? "1" : "0";
  if (v.isDouble()) {
    if (type == ct::kSingle || type == ct::kDouble) {
      char buf[64];
      // Floating-point values go through "%.6g" on both sides, so they are compared to six
      // significant digits: 3.14159265 becomes "3.14159".
      std::snprintf(buf, sizeof buf, "%.6g", v.toDouble());
      return buf;
    }
    // Other numbers are compared as whole numbers, truncated through long long.
    return std::to_string(static_cast<long long>(v.toDouble()));
  }
  std::string s = v.toString().toStdString();
  // The first 19 characters, "YYYY-MM-DDTHH:MM:SS", are exactly what the -T format passed to
  // mdb-export produces.
  if (type == ct::kDateTime) return s.substr(0, 19);
  // The "hex:" prefix is stripped and the digits uppercased; exportedCell uppercases too, so the
  // case of hex digits never matters.
  if (s.rfind("hex:", 0) == 0 && (type == ct::kBinary || type == ct::kOle)) {
    s = s.substr(4);
    std::transform(s.begin(), s.end(), s.begin(), ::toupper);
  }
  return s;
}

std::string exportedCell(const CsvField& f, std::uint8_t type) {
  namespace ct = kov::jet::column_type;
  if (f.text.empty() && !f.quoted) return "<null>";
  if (type == ct::kSingle || type == ct::kDouble) {
    char buf[64];
    // Parsed with strtod and printed with "%.6g", the same rounding asExported applies to the
    // dump's numbers.
    std::snprintf(buf, sizeof buf, "%.6g", std::strtod(f.text.c_str(), nullptr));
    return buf;
  }
  std::string s = f.text;
  if (type == ct::kBinary || type == ct::kOle)
    std::transform(s.begin(), s.end(), s.begin(), ::toupper);
  return s;
}

TEST_F(KovmdbFixtureTest, DumpAgreesWithMdbExport) {
  for (const auto& f : kFixtures) {
    SCOPED_TRACE(f.file);
    ProcessRun ours = kovmdb({"dump", "--json", path(f)});
    ASSERT_EQ(ours.exitCode, 0) << ours.err.toStdString();
    const QJsonObject tables = parseObject(ours.out)["tables"].toObject();
    // The database is opened with the project's own reader only to learn each column's type, which
    // decides how cells are normalised.
    auto db = kov::jet::Database::open(path(f).toStdString());
    ASSERT_TRUE(db.ok()) << db.status().message();
    for (const auto* entry : (*db)->tables()) {
      SCOPED_TRACE(entry->name);
      auto def = (*db)->readTable(*entry);
      ASSERT_TRUE(def.ok());
      std::vector<std::uint8_t> types;
      // Types are collected in columnOrder(), the order the comparison assumes for both the dump's
      // row cells and the CSV fields.
      for (std::size_t i : def->columnOrder()) types.push_back(def->columns()[i].type);

      // "-b hex" and the ISO date format are what asExported converts the dump's cells into.
      ProcessRun exported = runProcess("mdb-export", {"-b", "hex", "-T", "%Y-%m-%dT%H:%M:%S", path(f),
                                        QString::fromStdString(entry->name)});
      ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
      auto csv = parseCsv(exported.out.toStdString());
      ASSERT_FALSE(csv.empty());
      const QJsonObject table = tables[QString::fromStdString(entry->name)].toObject();
      const QJsonArray columns = table["columns"].toArray();
      // The first record is the header: it must name the dump's columns, one for one and in order.
      ASSERT_EQ(csv[0].size(), static_cast<std::size_t>(columns.size()));
      for (int c = 0; c < columns.size(); ++c)
        EXPECT_EQ(csv[0][c].text, columns[c].toString().toStdString());

      std::vector<std::vector<std::string>> mine, theirs;
      for (const auto& r : table["rows"].toArray()) {
        std::vector<std::string> cells;
        const QJsonArray row = r.toArray();
        for (int c = 0; c < row.size(); ++c) cells.push_back(asExported(row[c], types[c]));
        mine.push_back(cells);
      }
      // Starts at 1 to skip the header; fields beyond the known column types are ignored.
      for (std::size_t r = 1; r < csv.size(); ++r) {
        std::vector<std::string> cells;
        for (std::size_t c = 0; c < csv[r].size() && c < types.size(); ++c)
          cells.push_back(exportedCell(csv[r][c], types[c]));
        theirs.push_back(cells);
      }
      // mdbtools visits relocated rows in its own order: compare as sets.
      std::sort(mine.begin(), mine.end());
      std::sort(theirs.begin(), theirs.end());
      EXPECT_EQ(mine, theirs);
    }
  }
}

TEST_F(KovmdbFixtureTest, CheckFindsEveryFixtureClean) {
  for (const auto& f : kFixtures) {
    SCOPED_TRACE(f.file);
    ProcessRun r = kovmdb({"check", path(f)});
    // check reports faults on stdout (see CheckPrintsOneLinePerFault), so a clean fixture must
    // leave it empty.
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  }
}

TEST_F(KovmdbFixtureTest, InfoDescribesTheFixtures) {
  struct Expected {
    const char* file;
    const char* format;
    bool password;
    const char* tables;  // "name:rows,..."
  };
  const Expected cases[] = {
      {"reader-V1997-test.mdb", "JET3", false, "Table1:2,Table2:0,Table3:0,Table4:0"},
      {"reader-V2000-with-password.mdb", "JET4", true, "Table1:3"},
      {"jackcess-emptyJet4.mdb", "JET4", false, ""},
      {"jackcess-delTestV1997.mdb", "JET3", false, "Table:2"},
      {"jackcess-compIndexTestV2000.mdb", "JET4", false, "Table1:512"},
      {"jackcess-indexTestV2000.mdb", "JET4", false, "Table1:4,Table2:3,Table3:4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const QString file = QString::fromStdString((dir_ / c.file).string());
    ProcessRun r = kovmdb({"info", "--json", file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject info = parseObject(r.out);
    EXPECT_EQ(info["format"].toString(), c.format);
    EXPECT_EQ(info["passwordSet"].toBool(), c.password);
    // Pages are the file size divided by the page size, 2048 for JET3 and 4096 otherwise: a
    // 1,048,576-byte JET4 file would have 256 pages.
    const int pageSize = std::string(c.format) == "JET3" ? 2048 : 4096;
    EXPECT_EQ(info["pageSize"].toInt(), pageSize);
    EXPECT_EQ(info["pages"].toInteger(),
              static_cast<qint64>(fs::file_size(dir_ / c.file) / pageSize));
    // Every listed fixture expects the same two values.
    EXPECT_EQ(info["sortOrder"].toInt(), 1033);
    EXPECT_EQ(info["codePage"].toInt(), 1252);
    QStringList tables;
    for (const auto& t : info["tables"].toArray())
      tables << t.toObject()["name"].toString() + ":" +
                    QString::number(t.toObject()["rows"].toInteger());
    // Table order and row counts are compared as one string; a database with no tables gives the
    // empty string.
    EXPECT_EQ(tables.join(","), c.tables);
  }
}

TEST(KovmdbCommandLineTest, FailuresExitOneWithASpanishReason) {
  kov::test::TempDir dir;
  const fs::path notJet = dir.path() / "texto.mdb";
  // 5000 bytes of 'x' are long enough to hold a header but are no Jet file.
  std::ofstream(notJet) << std::string(5000, 'x');
  const QString notJetPath = QString::fromStdString(notJet.string());
  const QString missing = QString::fromStdString((dir.path() / "no-existe.mdb").string());
  struct Case {
    const char* name;
    QStringList args;
    const char* words;
  };
  const Case cases[] = {
      {"no command", {}, "Uso: kovmdb"},
      {"unknown command", {"borrar", notJetPath}, "orden desconocida: borrar"},
      {"dump without --json", {"dump", notJetPath}, "solo se admite la salida --json"},
      {"unknown option", {"info", "--xml", notJetPath}, "opción desconocida: --xml"},
      {"two files", {"check", notJetPath, notJetPath}, "sobra el argumento"},
      {"no file", {"check"}, "falta el archivo"},
      {"missing file", {"dump", "--json", missing}, "No se encuentra el archivo"},
      {"not a Jet file (dump)", {"dump", "--json", notJetPath}, "no es una base de datos Jet"},
      {"not a Jet file (info)", {"info", "--json", notJetPath}, "no es una base de datos Jet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessRun r = kovmdb(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.toStdString().find(c.words), std::string::npos) << r.err.toStdString();
  }
}

TEST(KovmdbCommandLineTest, CheckPrintsOneLinePerFault) {
  kov::test::TempDir dir;
  const fs::path notJet = dir.path() / "texto.mdb";
  std::ofstream(notJet) << std::string(5000, 'x');
  ProcessRun r = kovmdb({"check", QString::fromStdString(notJet.string())});
  EXPECT_EQ(r.exitCode, 1);
  // Exactly one line: the header fault ends the check, with no further lines for later pages.
  EXPECT_EQ(r.out.count('\n'), 1);
  EXPECT_TRUE(r.out.startsWith("página 0 (cabecera): ")) << r.out.toStdString();
}

// A copy of the first `bytes` bytes of a fixture.
fs::path truncatedCopy(const fs::path& fixture, std::size_t bytes, const fs::path& to) {
  std::ifstream in(fixture, std::ios::binary);
  std::string data(bytes, '\0');
  in.read(data.data(), static_cast<std::streamsize>(bytes));
  // Resized to what was actually read, so a fixture shorter than `bytes` is copied whole, not
  // padded with zeros.
  data.resize(static_cast<std::size_t>(in.gcount()));
  std::ofstream(to, std::ios::binary) << data;
  return to;
}

TEST_F(KovmdbFixtureTest, DamageFailsWithNothingOnStandardOutput) {
  kov::test::TempDir dir;
  const fs::path sparse = dir.path() / "sparse.mdb";
  fs::copy_file(dir_ / "jackcess-indexTestV2000.mdb", sparse);
  // 15 << 40 bytes is 15 TiB; resizing only extends with holes, so almost nothing is written to
  // disk.
  fs::resize_file(sparse, std::uintmax_t{15} << 40);  // 15 TiB, all holes
  const fs::path fifo = dir.path() / "fifo.mdb";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    fs::path file;
    const char* words;  // in every command's message (check: in its first line)
  } cases[] = {
      // The catalog's own pages lie past the end: not an empty database.
      {"Jet 3 cut after 8 pages",
       truncatedCopy(dir_ / "jackcess-delTestV1997.mdb", 16384, dir.path() / "cut3.mdb"),
       "(catálogo): el mapa de uso lista"},
      // Table1's rows lie past the end: not a table with 0 rows.
      {"Jet 4 cut after 36 pages",
       truncatedCopy(dir_ / "jackcess-indexTestV2000.mdb", 147456, dir.path() / "cut4.mdb"),
       "fuera del archivo"},
      {"15 TiB sparse file", sparse, "más de las que una base de datos Jet puede numerar"},
      {"a FIFO", fifo, "un archivo normal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = QString::fromStdString(c.file.string());
    // info and dump must both fail with nothing on stdout, so no partial JSON is ever printed for
    // a damaged file.
    for (const QStringList& args : {QStringList{"info", "--json", file}, {"dump", "--json", file}}) {
      ProcessRun r = kovmdb(args);
      EXPECT_EQ(r.exitCode, 1) << args.join(' ').toStdString();
      EXPECT_TRUE(r.out.isEmpty()) << r.out.left(200).toStdString();
      EXPECT_NE(r.err.toStdString().find(c.words), std::string::npos) << r.err.toStdString();
    }
    // Memory bounded by the work, whatever size the file claims.
    ProcessRun check = runProcess(
        "/bin/sh", {"-c", "ulimit -v 524288; exec \"$0\" check \"$1\"", KOVMDB_PATH, file});
    EXPECT_EQ(check.exitCode, 1);
    const std::string all = check.out.toStdString() + check.err.toStdString();
    EXPECT_NE(all.find(c.words), std::string::npos) << all;
  }
}

// ---- Generated databases: messages, the terminal, limits --------------------

// `file` written by jetgen, the real generator, with `options`.
fs::path generated(const fs::path& file, std::vector<std::string> options = {"--size", "256K"}) {
  std::vector<std::string> args{JETGEN_PATH, file.string()};
  args.insert(args.end(), options.begin(), options.end());
  const kov::test::CommandResult r = kov::test::runCommand(args);
  // EXPECT keeps the test going and the path is still returned, so a failed generation shows up as
  // a later failure on that file.
  EXPECT_EQ(r.exitCode, 0) << r.output << r.failure;
  return file;
}

// The names in `dir`, sorted.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The tool's path is put in front, so callers pass only its arguments; stderr is kept apart from
// stdout.
kov::test::CommandResult runKovmdb(std::vector<std::string> args, const fs::path& directory = {}) {
  args.insert(args.begin(), KOVMDB_PATH);
  return kov::test::runCommand(args, {.separateErrors = true, .workingDirectory = directory});
}

TEST(KovmdbMessagesTest, NameTheFileAsItWasGiven) {
  kov::test::TempDir dir;
  generated(dir.path() / "a.mdb");
  struct Case {
    const char* name;
    std::vector<std::string> args;  // run in the folder of a.mdb
    const char* named;              // the file, quoted, in the message
  } cases[] = {
      {"destination in a missing folder", {"compact", "a.mdb", "/no/such/dir/b.mdb"},
       "'/no/such/dir/b.mdb'"},
      {"relative destination in a missing folder", {"compact", "a.mdb", "falta/b.mdb"},
       "'falta/b.mdb'"},
      {"empty destination", {"compact", "a.mdb", ""}, "''"},
      {"empty source", {"compact", "", "b.mdb"}, "''"},
      {"repair of an empty name", {"repair", ""}, "''"},
      {"check of an empty name", {"check", ""}, "''"},
      {"dump of an empty name", {"dump", "--json", ""}, "''"},
      {"check of a missing file", {"check", "no-existe.mdb"}, "'no-existe.mdb'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kov::test::CommandResult r = runKovmdb(c.args, dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.failure;
    EXPECT_NE(r.errors.find(c.named), std::string::npos) << r.errors;
    EXPECT_EQ(r.output, "");
    // After every case the folder holds only a.mdb: no destination or temporary file was left.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.mdb"});
  }
}

// A --password-file that is not a regular file is refused for what it is,
// never opened (a writer's bytes stay in the FIFO) and never waited on.
TEST(KovmdbMessagesTest, PasswordFileMustBeARegularFile) {
  kov::test::TempDir dir;
  const fs::path source = generated(dir.path() / "a.mdb");
  const fs::path fifo = dir.path() / "clave";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool writerWaiting;  // the FIFO holds a password written by someone
  } cases[] = {
      {"compact, nobody writing", {"compact", "a.mdb", "b.mdb", "--password-file", "clave"}, false},
      {"compact, a writer waiting", {"compact", "a.mdb", "b.mdb", "--password-file", "clave"}, true},
      {"create, a writer waiting", {"create", "b.mdb", "--password-file", "clave"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened for reading and writing, so that it does not wait for a reader.
    const int writer = c.writerWaiting ? ::open(fifo.c_str(), O_RDWR | O_NONBLOCK) : -1;
    if (c.writerWaiting) {
      ASSERT_GE(writer, 0);
      // Six bytes, "clave\n", now wait in the FIFO.
      ASSERT_EQ(::write(writer, "clave\n", 6), 6);
    }
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), KOVMDB_PATH);
    const kov::test::CommandResult r = kov::test::runCommand(
        args, {.separateErrors = true, .workingDirectory = dir.path(),
               .timeout = std::chrono::seconds(20)});
    EXPECT_EQ(r.exitCode, 1) << r.failure;
    EXPECT_NE(r.errors.find("'clave' no es un archivo normal: es una tubería con nombre (FIFO)"),
              std::string::npos)
        << r.errors;
    // A FIFO read with nobody writing would look empty; the message must be about the kind of
    // file, not its contents.
    EXPECT_EQ(r.errors.find("vacío"), std::string::npos) << r.errors;
    EXPECT_FALSE(fs::exists(dir.path() / "b.mdb"));
    if (c.writerWaiting) {
      char left[16] = {};
      // All 6 bytes are still there, which shows the tool never consumed what the writer put in.
      EXPECT_EQ(::read(writer, left, sizeof left), 6) << "kovmdb read from the FIFO";
      ::close(writer);
    }
  }
}

// Without --password-file, a protected database says how to give its
// password; with a wrong one, only that it is wrong.
TEST(KovmdbMessagesTest, ProtectedDatabaseWithoutPasswordFileSaysHowToGiveIt) {
  kov::test::TempDir dir;
  generated(dir.path() / "a.mdb", {"--size", "256K", "--password", "clave"});
  kov::test::writeFile(dir.path() / "buena", "clave\n");
  kov::test::writeFile(dir.path() / "mala", "otra\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    // Compared whole, so no other line may appear on stderr.
    const char* message;  // the whole of stderr
  } cases[] = {
      {"no password file", {"compact", "a.mdb", "b.mdb"}, 1,
       "kovmdb: La base de datos está protegida con contraseña; indíquela con --password-file "
       "FICHERO (un fichero con la contraseña en una línea).\n"},
      {"wrong password", {"compact", "a.mdb", "b.mdb", "--password-file", "mala"}, 1,
       "kovmdb: No es una contraseña válida.\n"},
      {"right password", {"compact", "a.mdb", "b.mdb", "--password-file", "buena"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kov::test::CommandResult r = runKovmdb(c.args, dir.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.failure;
    EXPECT_EQ(r.errors, c.message);
    // The destination must exist exactly when the run succeeds.
    EXPECT_EQ(fs::exists(dir.path() / "b.mdb"), c.exitCode == 0);
  }
}

// The runs that hit a file-size limit: compaction, and the repair of a file
// with bytes after its last page (mended by writing it again).
struct LimitedRun {
  const char* name;
  std::vector<std::string> args;  // run in the folder of the files
  const char* source;             // the file that must keep its bytes
};

// A folder with g.mdb (4 MB) and r.mdb (the same and 3 bytes more).
fs::path limitedRunFolder(const kov::test::TempDir& dir) {
  // At 4 MB the file is well over the 1 MiB limits the tests set, so writing it again must hit the
  // limit.
  const fs::path g = generated(dir.path() / "g.mdb", {"--size", "4M"});
  fs::copy_file(g, dir.path() / "r.mdb");
  // Three bytes past the last page make the length no multiple of the page size, which is what
  // makes repair write the file again.
  std::ofstream(dir.path() / "r.mdb", std::ios::binary | std::ios::app) << "xyz";
  return dir.path();
}

const LimitedRun kLimitedRuns[] = {
    {"compact", {"compact", "g.mdb", "copia.mdb"}, "g.mdb"},
    {"repair", {"repair", "r.mdb"}, "r.mdb"},
};

// Under a file-size limit (ulimit -f) the writing fails as on a full disk:
// exit 1 with the reason in Spanish, nothing left beside the originals, the
// source as it was (not killed by SIGXFSZ with a temporary file left over).
TEST(KovmdbLimitsTest, FileSizeLimitFailsLikeAFullDisk) {
  kov::test::TempDir dir;
  const fs::path folder = limitedRunFolder(dir);
  const std::vector<std::string> originals = namesIn(folder);
  for (const LimitedRun& run : kLimitedRuns) {
    SCOPED_TRACE(run.name);
    const std::string before = kov::test::readFile(folder / run.source);
    // In bash "ulimit -f" counts 1024-byte blocks, so 1024 limits files to 1 MiB; "$0" is the tool
    // and "$@" its arguments.
    std::vector<std::string> args{"bash", "-c", "ulimit -f 1024; exec \"$0\" \"$@\"", KOVMDB_PATH};
    args.insert(args.end(), run.args.begin(), run.args.end());
    const kov::test::CommandResult r =
        kov::test::runCommand(args, {.separateErrors = true, .workingDirectory = folder});
    EXPECT_EQ(r.exitCode, 1) << r.failure;
    EXPECT_NE(r.errors.find("el archivo superaría el tamaño máximo que se le permite"),
              std::string::npos)
        << r.errors;
    // The same names as before the runs: neither the copy nor a temporary file survives.
    EXPECT_EQ(namesIn(folder), originals);
    EXPECT_TRUE(kov::test::readFile(folder / run.source) == before) << "the source changed";
  }
}

struct TerminalRun {
  int exitCode = -1;   // -1: it did not exit by itself
  std::string screen;  // all it wrote, stdout and stderr both on the terminal
};

// Runs kovmdb `args` in `folder` on a pseudo-terminal, its files limited to
// `fileSizeLimit` bytes.
TerminalRun runOnTerminal(const std::vector<std::string>& args, const fs::path& folder,
                          rlim_t fileSizeLimit) {
  std::vector<std::string> all{KOVMDB_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  TerminalRun run;
  int terminal = -1;
  // forkpty gives the child a terminal for stdin, stdout and stderr, so the tool draws its
  // progress bar as it does for a person.
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return run;
  }
  if (pid == 0) {
    // The limit applies only in the child, set after changing to the folder and before exec; if
    // any step fails the child ends with 127.
    const rlimit limit{fileSizeLimit, fileSizeLimit};
    if (::chdir(folder.c_str()) == 0 && ::setrlimit(RLIMIT_FSIZE, &limit) == 0)
      ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  char buffer[4096];
  // Both streams arrive mixed on the one terminal, in the order written.
  for (;;) {  // until the terminal's other side is closed (EIO)
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.screen.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(terminal);
  int status = 0;
  // Retried on EINTR so the child is always reaped.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Only a normal exit sets the code; a child killed by a signal, such as SIGXFSZ, keeps -1.
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

// On a terminal the progress bar is redrawn in place (a carriage return, no
// line end): a failure after it starts on a line of its own.
TEST(KovmdbLimitsTest, FailureAfterTheProgressBarStartsItsOwnLine) {
  kov::test::TempDir dir;
  const fs::path folder = limitedRunFolder(dir);
  for (const LimitedRun& run : kLimitedRuns) {
    SCOPED_TRACE(run.name);
    // 1 << 20 is 1 MiB, the same limit as "ulimit -f 1024".
    const TerminalRun r = runOnTerminal(run.args, folder, 1 << 20);
    EXPECT_EQ(r.exitCode, 1) << r.screen;
    // " %" marks the progress bar; the message has to come after it.
    const std::size_t bar = r.screen.find(" %");
    const std::size_t message = r.screen.find("kovmdb: ");
    ASSERT_NE(bar, std::string::npos) << "no progress bar: " << r.screen;
    ASSERT_NE(message, std::string::npos) << r.screen;
    EXPECT_LT(bar, message);
    // The character just before "kovmdb: " must be a line break, not the carriage return the bar
    // ends with.
    EXPECT_EQ(r.screen[message - 1], '\n') << r.screen;
  }
}

// maintain: each database in turn repaired, compacted and put back; a
// missing one skipped with a line; the first failure ends the run with the
// later ones untouched; a password kept; nothing left beside them.
TEST(KovmdbMaintainTest, EachDatabaseInTurnUntilTheFirstThatCannotBeDone) {
  kov::test::TempDir dir;
  // A share of deleted rows leaves space that compaction can give back, which is what the size
  // check below relies on.
  const fs::path a = generated(dir.path() / "a.mdb", {"--size", "512K", "--deleted", "0.3"});
  generated(dir.path() / "r.mdb", {"--size", "256K"});
  // Trailing bytes make r.mdb need repair, giving it a "reparado" line before its final one.
  std::ofstream(dir.path() / "r.mdb", std::ios::binary | std::ios::app) << "xyz";
  generated(dir.path() / "p.mdb", {"--size", "256K", "--password", "clave"});
  kov::test::writeFile(dir.path() / "buena", "clave\n");
  const auto sizeBefore = fs::file_size(a);

  // A single password file serves the whole run; only p.mdb needs it.
  const kov::test::CommandResult run = runKovmdb(
      {"maintain", "a.mdb", "falta.mdb", "r.mdb", "p.mdb", "--password-file", "buena"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.failure << run.errors;
  EXPECT_EQ(run.errors, "");
  // Lines come in the order of the arguments, and a missing file is skipped with a line without
  // making the run fail. What follows "reparado: " is not fixed.
  EXPECT_TRUE(
      run.output.starts_with("a.mdb: comprobada y compactada\n"
                             "falta.mdb: no existe; se omite.\nr.mdb: reparado: "))
      << run.output;
  EXPECT_TRUE(
      run.output.ends_with("r.mdb: reparada y compactada\n"
                           "p.mdb: comprobada y compactada\n"))
      << run.output;
  EXPECT_LT(fs::file_size(a), sizeBefore);
  for (const char* name : {"a.mdb", "r.mdb", "p.mdb"}) {
    SCOPED_TRACE(name);
    const kov::test::CommandResult check = runKovmdb({"check", name}, dir.path());
    EXPECT_EQ(check.exitCode, 0) << check.output << check.errors;
  }
  const kov::test::CommandResult info = runKovmdb({"info", "--json", "p.mdb"}, dir.path());
  EXPECT_NE(info.output.find("\"passwordSet\":true"), std::string::npos) << info.output;
  // Nothing is left beside the databases, and the missing name is not created.
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.mdb", "buena", "p.mdb", "r.mdb"}));

  // A file that is no database stops the run; the one after it is not touched.
  kov::test::writeFile(dir.path() / "x.mdb", std::string(8192, 'x'));
  const std::string rBefore = kov::test::readFile(dir.path() / "r.mdb");
  generated(dir.path() / "z.mdb", {"--size", "256K", "--deleted", "0.3"});
  const std::string zBefore = kov::test::readFile(dir.path() / "z.mdb");
  const kov::test::CommandResult stop =
      runKovmdb({"maintain", "r.mdb", "x.mdb", "z.mdb"}, dir.path());
  EXPECT_EQ(stop.exitCode, 1);
  // r.mdb was mended by the first run, so now it only gets checked and compacted.
  EXPECT_EQ(stop.output, "r.mdb: comprobada y compactada\n");
  EXPECT_TRUE(stop.errors.starts_with("kovmdb: x.mdb: ")) << stop.errors;
  EXPECT_EQ(kov::test::readFile(dir.path() / "x.mdb"), std::string(8192, 'x'));
  // z.mdb, after the failing file, keeps its bytes even though it has deleted rows to compact.
  EXPECT_TRUE(kov::test::readFile(dir.path() / "z.mdb") == zBefore);
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{"a.mdb", "buena", "p.mdb", "r.mdb", "x.mdb", "z.mdb"}));

  const kov::test::CommandResult usage = runKovmdb({"maintain"}, dir.path());
  EXPECT_EQ(usage.exitCode, 1);
  // With no database named, maintain prints its own usage line.
  EXPECT_TRUE(usage.errors.starts_with("uso: kovmdb maintain")) << usage.errors;
}

}  // namespace
