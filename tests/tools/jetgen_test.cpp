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

Report generateTo(const fs::path& path, const Options& o) {
  jet::MemoryFile file;
  auto report = generate(file, o);
  EXPECT_TRUE(report.isOk()) << report.status().message();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.bytes().data()),
             static_cast<std::streamsize>(file.bytes().size()));
  return report.isOk() ? *report : Report{};
}

TEST(JetgenTest, IndependentReadersAndOurCheckAcceptWhatItWrites) {
  KOV_REQUIRE(test::missingReaders());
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
    o.deleted = Deleted::kOmitted;
    o.groups = report.groups;
    const Report same = generateTo(omitted, o);
    EXPECT_GT(report.deletedRows, report.rows / 5);
    EXPECT_EQ(same.rows, report.rows);
    EXPECT_GE(fs::file_size(kept), 1u << 20);
    EXPECT_LT(fs::file_size(kept), 3u << 20);
    EXPECT_LT(fs::file_size(omitted), fs::file_size(kept));

    for (const fs::path& p : {kept, omitted}) {
      SCOPED_TRACE(p.filename().string());
      EXPECT_EQ(runCommand({"mdb-ver", p.string()}).output, jet4 ? "JET4\n" : "JET3\n");
      EXPECT_EQ(runCommand({"mdb-tables", "-1", p.string()}).output, "Clientes\nFacturas\nProductos\n");
      const auto schema = runCommand({"mdb-schema", p.string(), "postgres"});
      EXPECT_EQ(schema.exitCode, 0);
      EXPECT_NE(schema.output.find("FOREIGN KEY (\"clienteid\") REFERENCES \"Clientes\"(\"id\")"),
                std::string::npos)
          << schema.output;
      const auto check = runCommand({KOVMDB_PATH, "check", p.string()});
      EXPECT_EQ(check.exitCode, 0);
      EXPECT_EQ(check.output, "");
      const QJsonObject seen = test::readWithMdbReader(p);
      std::uint64_t rows = 0;
      for (const char* t : kTables) rows += static_cast<std::uint64_t>(seen["userTables"].toObject()[t].toInt());
      EXPECT_EQ(rows, report.rows);
      EXPECT_EQ(seen["systemTables"].toObject()["MSysRelationships"].toInt(), 1);
    }
    // Deleted rows stay on the pages, invisible: both files hold the same rows.
    for (const char* t : kTables) {
      const auto a = runCommand({"mdb-export", kept.string(), t});
      const auto b = runCommand({"mdb-export", omitted.string(), t});
      EXPECT_EQ(a.exitCode, 0) << a.output;
      EXPECT_TRUE(a.output == b.output) << t;
    }
  }
}

TEST(JetgenTest, SameOptionsGiveTheSameBytesAndTheSizeAskedFor) {
  Options o;
  o.targetBytes = 3 << 20;
  o.deletedShare = 0.5;
  jet::MemoryFile a, b;
  ASSERT_TRUE(generate(a, o).isOk());
  ASSERT_TRUE(generate(b, o).isOk());
  EXPECT_TRUE(a.bytes() == b.bytes());
  EXPECT_GE(a.bytes().size(), 3u << 20);
  EXPECT_LT(a.bytes().size(), (3u << 20) + (1u << 20));
}

}  // namespace
}  // namespace kov::jetgen
