// The generator: what it writes (Jet 3 and Jet 4, with deleted rows kept on
// the pages or left out) is read by mdbtools and mdb-reader, and our own
// `kovmdb check` reports it clean.
#include "generator.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <fstream>

#include "independent_readers.h"
#include "platform/jet/write/memory_file.h"
#include "requirements.h"
#include "test_env.h"

namespace kov::jetgen {
namespace {

namespace fs = std::filesystem;
using test::runCommand;

const char* const kTables[] = {"Clientes", "Facturas", "Productos"};

// A failed generate is recorded as a test failure, but whatever bytes the MemoryFile holds are
// still written out, and an empty Report is returned.
Report generateTo(const fs::path& path, const Options& o) {
  jet::MemoryFile file;
  auto report = generate(file, o);
  EXPECT_TRUE(report.ok()) << report.status().message();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.bytes().data()),
             static_cast<std::streamsize>(file.bytes().size()));
  return report.ok() ? *report : Report{};
}

TEST(JetgenTest, IndependentReadersAndOurCheckAcceptWhatItWrites) {
  KOV_REQUIRE(test::missingReaders());
  // Runs everything for both versions, each in its own temporary directory.
  for (jet::JetVersion v : {jet::JetVersion::kJet4, jet::JetVersion::kJet3}) {
    const bool jet4 = v == jet::JetVersion::kJet4;
    SCOPED_TRACE(jet4 ? "Jet 4" : "Jet 3");
    test::TempDir dir;
    Options o;
    o.version = v;
    o.targetBytes = 1 << 20;
    o.deletedShare = 0.3;
    const fs::path kept = dir.path() / "con_borradas.mdb", omitted = dir.path() / "sin_borradas.mdb";
    const Report report = generateTo(kept, o);
    // The same default seed and the kept run's group count make the second file hold the same live
    // rows with the deleted ones left out.
    o.deleted = Deleted::kOmitted;
    o.groups = report.groups;
    const Report same = generateTo(omitted, o);
    // With a share of 0.3, deleted rows are about 0.43 of the live rows, well above the 0.2
    // required.
    EXPECT_GT(report.deletedRows, report.rows / 5);
    EXPECT_EQ(same.rows, report.rows);
    EXPECT_GE(fs::file_size(kept), 1u << 20);
    EXPECT_LT(fs::file_size(kept), 3u << 20);
    // Omitted deletions take no room, so this file must be smaller.
    EXPECT_LT(fs::file_size(omitted), fs::file_size(kept));

    for (const fs::path& p : {kept, omitted}) {
      SCOPED_TRACE(p.filename().string());
      // The same checks are run on both files.
      EXPECT_EQ(runCommand({"mdb-ver", p.string()}).output, jet4 ? "JET4\n" : "JET3\n");
      EXPECT_EQ(runCommand({"mdb-tables", "-1", p.string()}).output, "Clientes\nFacturas\nProductos\n");
      const auto schema = runCommand({"mdb-schema", p.string(), "postgres"});
      EXPECT_EQ(schema.exitCode, 0);
      // mdb-schema must show the relationship as a foreign key from Facturas.ClienteId to
      // Clientes.Id.
      EXPECT_NE(schema.output.find("FOREIGN KEY (\"clienteid\") REFERENCES \"Clientes\"(\"id\")"),
                std::string::npos)
          << schema.output;
      const auto check = runCommand({KOVMDB_PATH, "check", p.string()});
      EXPECT_EQ(check.exitCode, 0);
      // A clean check must exit 0 and print nothing.
      EXPECT_EQ(check.output, "");
      const QJsonObject seen = test::readWithMdbReader(p);
      std::uint64_t rows = 0;
      // mdb-reader's row counts per table, summed, must equal the live rows the generator
      // reported.
      for (const char* t : kTables) rows += static_cast<std::uint64_t>(seen["userTables"].toObject()[t].toInt());
      EXPECT_EQ(rows, report.rows);
      // The single relationship row that generate adds must be seen in MSysRelationships.
      EXPECT_EQ(seen["systemTables"].toObject()["MSysRelationships"].toInt(), 1);
    }
    // Deleted rows stay on the pages, invisible: both files hold the same rows.
    for (const char* t : kTables) {
      const auto a = runCommand({"mdb-export", kept.string(), t});
      const auto b = runCommand({"mdb-export", omitted.string(), t});
      EXPECT_EQ(a.exitCode, 0) << a.output;
      // Flagged deleted rows must not show up in the export, so the kept and omitted files export
      // identically.
      EXPECT_TRUE(a.output == b.output) << t;
    }
  }
}

// Two runs with equal options must give identical bytes. The size must reach the 3 MiB target
// without passing it by 1 MiB or more, since the loop stops at the first estimate at or above the
// target.
TEST(JetgenTest, SameOptionsGiveTheSameBytesAndTheSizeAskedFor) {
  Options o;
  o.targetBytes = 3 << 20;
  o.deletedShare = 0.5;
  jet::MemoryFile a, b;
  ASSERT_TRUE(generate(a, o).ok());
  ASSERT_TRUE(generate(b, o).ok());
  EXPECT_TRUE(a.bytes() == b.bytes());
  EXPECT_GE(a.bytes().size(), 3u << 20);
  EXPECT_LT(a.bytes().size(), (3u << 20) + (1u << 20));
}

// The program's command line: --help prints the usage and writes nothing; a
// command line it cannot take is refused with exit status 2 and the usage,
// and nothing is written either.
TEST(JetgenTest, CommandLineIsParsedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* words;  // in stdout (exit 0) or in stderr
  } cases[] = {
      {"--help", {"--help"}, 0, "uso: jetgen ARCHIVO"},
      {"-h", {"-h"}, 0, "uso: jetgen ARCHIVO"},
      {"--help after the file", {"x.mdb", "--help"}, 0, "uso: jetgen ARCHIVO"},
      {"unknown option", {"--bogus"}, 2, "opción desconocida: --bogus"},
      {"unknown option after the file", {"x.mdb", "--sise", "1M"}, 2, "opción desconocida: --sise"},
      {"no file", {}, 2, "falta el archivo"},
      {"two files", {"x.mdb", "y.mdb"}, 2, "sobra el argumento: y.mdb"},
      {"option without its value", {"x.mdb", "--size"}, 2, "falta el valor de --size"},
      {"size that is no size", {"x.mdb", "--size", "diez"}, 2, "valor no válido para --size: diez"},
      {"format 5", {"x.mdb", "--format", "5"}, 2, "valor no válido para --format: 5"},
      {"share above 1", {"x.mdb", "--deleted", "1.5"}, 2, "valor no válido para --deleted"},
      {"seed with letters", {"x.mdb", "--seed", "12ab"}, 2, "valor no válido para --seed"},
      {"a second file after --", {"x.mdb", "--", "--help"}, 2, "sobra el argumento: --help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    std::vector<std::string> args{JETGEN_PATH};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Errors are captured apart from output, and the empty temporary directory is the working
    // directory, so any file the program creates there shows up.
    const auto r = runCommand(args, {.separateErrors = true, .workingDirectory = dir.path()});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.failure;
    const std::string& text = c.exitCode == 0 ? r.output : r.errors;
    EXPECT_NE(text.find(c.words), std::string::npos) << r.output << r.errors;
    EXPECT_NE(text.find("uso: jetgen"), std::string::npos) << r.output << r.errors;
    EXPECT_TRUE(fs::is_empty(dir.path())) << "something was written";
  }
  // The options taken, before and after the file; after "--" a name that
  // looks like an option is the file.
  test::TempDir dir;
  // "--" makes "--help" the file name. The options before it produce a 64 KiB-target Jet 3 file
  // with seed 7 and a quarter of the rows deleted.
  const auto made = runCommand({JETGEN_PATH, "--format", "3", "--size", "64K", "--seed", "7",
                                "--deleted", "0.25", "--", "--help"},
                               {.workingDirectory = dir.path()});
  EXPECT_EQ(made.exitCode, 0) << made.output;
  // kovmdb info on that file must report the JET3 format, which shows that --format was taken
  // before the file.
  const auto check = runCommand({KOVMDB_PATH, "info", "--json", (dir.path() / "--help").string()});
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_NE(check.output.find("\"format\":\"JET3\""), std::string::npos) << check.output;
}

}  // namespace
}  // namespace kov::jetgen
