// A compaction that fails or dies part way: every write, flush, close, rename
// and folder flush failing in turn (through the injectable file layer), and
// the process killed at random points. Whatever happens the source keeps its
// bytes and the destination is absent or complete and verified.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "faulty_file_system.h"
#include "generator.h"
#include "independent_readers.h"
#include "platform/jet/check/check.h"
#include "platform/jet/compact/compact.h"
#include "platform/jet/read/database.h"
#include "platform/jet/write/atomic_file.h"
#include "platform/jet/write/memory_file.h"
#include "requirements.h"
#include "test_env.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;
using test::FaultyFileSystem;
using Op = FaultyFileSystem::Op;

std::string generated(jetgen::Options options) {
  MemoryFile file;
  auto report = jetgen::generate(file, options);
  EXPECT_TRUE(report.ok()) << report.status().message();
  return std::string(file.bytes().begin(), file.bytes().end());
}

std::vector<std::string> entriesOf(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Source {
  const char* name;
  std::string bytes;
};

// Generated databases of both formats (with deleted rows, long values and
// indexes in every user table).
std::vector<Source> generatedSources() {
  std::vector<Source> out;
  for (JetVersion v : {JetVersion::kJet3, JetVersion::kJet4}) {
    jetgen::Options o;
    o.version = v;
    o.groups = 60;
    o.deletedShare = 0.3;
    out.push_back({v == JetVersion::kJet3 ? "Jet 3 generada" : "Jet 4 generada", generated(o)});
  }
  return out;
}

// Those, and two fixtures written by Jet when they are at hand.
std::vector<Source> sources() {
  std::vector<Source> out;
  const fs::path fixtures = test::sharedDir() / "fixtures/jet";
  if (test::available(test::missingJetFixtures())) {
    out.push_back({"Jet 3 jackcess-indexTestV1997", test::readFile(fixtures / "jackcess-indexTestV1997.mdb")});
    out.push_back({"Jet 4 jackcess-indexTestV2000", test::readFile(fixtures / "jackcess-indexTestV2000.mdb")});
  }
  for (Source& s : generatedSources()) out.push_back(std::move(s));
  return out;
}

TEST(CompactFaultTest, EveryFileOperationFailingInTurnLeavesTheSourceAndNoDestination) {
  for (const Source& source : sources()) {
    SCOPED_TRACE(source.name);
    // A run with nothing armed counts the operations.
    FaultyFileSystem counter;
    {
      test::TempDir dir;
      test::overwriteFile(dir.path() / "origen.mdb", source.bytes);
      CompactOptions options;
      options.files = &counter;
      const CompactResult r =
          compactDatabase(dir.path() / "origen.mdb", dir.path() / "destino.mdb", options);
      ASSERT_TRUE(r.ok()) << compactFailureText(r);
    }
    ASSERT_GT(counter.count(Op::kWrite), 1);
    const Op ops[] = {Op::kCreate, Op::kWrite,     Op::kSync,
                      Op::kClose,  Op::kRenameNew, Op::kSyncDirectory};
    for (Op op : ops) {
      ASSERT_GT(counter.count(op), 0) << static_cast<int>(op);
      for (int n = 0; n < counter.count(op); ++n) {
        SCOPED_TRACE("operación " + std::to_string(static_cast<int>(op)) + " n.º " +
                     std::to_string(n));
        test::TempDir dir;
        const fs::path origin = dir.path() / "origen.mdb";
        const fs::path destination = dir.path() / "destino.mdb";
        test::overwriteFile(origin, source.bytes);
        FaultyFileSystem files;
        files.failAt(op, n, op == Op::kWrite ? ENOSPC : EIO);
        CompactOptions options;
        options.files = &files;
        const CompactResult r = compactDatabase(origin, destination, options);
        EXPECT_TRUE(files.fired());
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.failure, MaintenanceFailure::kIo) << compactFailureText(r);
        EXPECT_NE(r.status.systemError(), 0);
        EXPECT_TRUE(test::readFile(origin) == source.bytes);
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"origen.mdb"});
      }
    }
  }
}

// Every read of the source failing (EIO) or finding the source cut short in
// turn, and every read of the copy back failing: the compaction fails with
// the cause in Spanish, the source keeps its bytes and nothing else is left
// in the folder.
TEST(CompactFaultTest, EveryFailingOrShortReadFailsTheCompaction) {
  const Source source = generatedSources().back();
  FaultyFileSystem counter;
  {
    test::TempDir dir;
    test::overwriteFile(dir.path() / "origen.mdb", source.bytes);
    CompactOptions options;
    options.files = &counter;
    const CompactResult r =
        compactDatabase(dir.path() / "origen.mdb", dir.path() / "destino.mdb", options);
    ASSERT_TRUE(r.ok()) << compactFailureText(r);
  }
  enum class Fault { kEio, kShrunk };
  struct Case {
    Op op;
    Fault fault;
    MaintenanceFailure failure;
    const char* text;                 // how the message starts
    std::vector<std::string> causes;  // the cause it names, one of these
  };
  // A source found shorter than it was: wherever the reader meets its end.
  const std::vector<std::string> shrunk = {"fuera del archivo", "es demasiado corto",
                                           "no es múltiplo del tamaño de página"};
  const Case cases[] = {
      {Op::kRead, Fault::kEio, MaintenanceFailure::kIo,
       "No se puede compactar la base de datos: Error al leer la página ", {"entrada o salida"}},
      {Op::kRead, Fault::kShrunk, MaintenanceFailure::kDamaged,
       "La base de datos de origen está dañada: ", shrunk},
      {Op::kReadBack, Fault::kEio, MaintenanceFailure::kVerification,
       "La copia compactada no coincide con el origen", {"entrada o salida"}},
  };
  for (const Case& c : cases) {
    ASSERT_GT(counter.count(c.op), 10);
    for (int n = 0; n < counter.count(c.op); ++n) {
      SCOPED_TRACE(std::string(c.op == Op::kRead ? "lectura" : "relectura") +
                   (c.fault == Fault::kEio ? " fallida" : " corta") + " n.º " + std::to_string(n));
      test::TempDir dir;
      const fs::path origin = dir.path() / "origen.mdb";
      test::overwriteFile(origin, source.bytes);
      FaultyFileSystem files;
      if (c.fault == Fault::kEio)
        files.failAt(c.op, n);
      else
        files.shrinkAt(n);
      CompactOptions options;
      options.files = &files;
      const CompactResult r = compactDatabase(origin, dir.path() / "destino.mdb", options);
      const std::string text = compactFailureText(r);
      EXPECT_TRUE(files.fired());
      EXPECT_EQ(r.failure, c.failure) << text;
      EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
      EXPECT_TRUE(std::any_of(c.causes.begin(), c.causes.end(), [&](const std::string& cause) {
        return text.find(cause) != std::string::npos;
      })) << text;
      if (c.fault == Fault::kEio) {
        EXPECT_EQ(r.status.systemError(), EIO);
      }
      EXPECT_TRUE(test::readFile(origin) == source.bytes);
      EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"origen.mdb"});
    }
  }
}

// Where a copy of `bytes` keeps what verification must see: the first row,
// index entry and long value of its first user table, that table's row
// count and the header's code page.
struct Place {
  const char* what;
  std::uint64_t offset;
};

std::vector<Place> placesIn(const fs::path& copy) {
  auto db = Database::open(copy);
  EXPECT_TRUE(db.ok());
  if (!db.ok()) return {};
  const bool jet4 = (*db)->pages().isJet4();
  const std::uint32_t size = (*db)->pages().pageSize();
  const std::vector<const CatalogEntry*> tables = (*db)->tables(false);
  EXPECT_FALSE(tables.empty());
  if (tables.empty()) return {};
  const PageNumber table = tables.front()->tablePage();
  const std::string bytes = test::readFile(copy);
  auto at = [&](std::uint64_t o) { return static_cast<std::uint8_t>(bytes[o]); };
  auto le = [&](std::uint64_t o, int n) {
    std::uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = (v << 8) | at(o + static_cast<std::uint64_t>(k));
    return v;
  };
  std::vector<Place> places;
  bool row = false, entry = false, longValue = false;
  for (std::uint64_t page = 3; (page + 1) * size <= bytes.size(); ++page) {
    const std::uint64_t base = page * size;
    const std::uint32_t owner = le(base + data_page::kOwnerOffset, 4);
    if (at(base) == page_type::kData && owner == table && !row) {
      const std::uint64_t first = base + (jet4 ? data_page::kJet4RowTableOffset
                                               : data_page::kJet3RowTableOffset);
      const std::uint32_t start = le(first, 2) & data_page::kRowOffsetMask;
      places.push_back({"un valor fijo de una fila", base + start + (jet4 ? 2 : 1)});
      row = true;
    } else if (at(base) == page_type::kData && owner == data_page::kLongValueOwner && !longValue) {
      places.push_back({"un valor largo", base + size - 1});
      longValue = true;
    } else if (at(base) == page_type::kIndexLeaf && owner == table && !entry) {
      places.push_back({"una clave de índice",
                        base + (jet4 ? index_page::kJet4 : index_page::kJet3).firstEntry + 1});
      entry = true;
    }
  }
  EXPECT_TRUE(row && entry && longValue);
  places.push_back({"el recuento de filas de la tabla",
                    std::uint64_t{table} * size + (jet4 ? tdef::kJet4 : tdef::kJet3).numRows});
  places.push_back({"la página de códigos de la cabecera", header::kCodePageOffset});
  return places;
}

// A copy that is written wrong anywhere that matters is caught before it is
// published: the compaction fails naming verification, and leaves the
// source and nothing else.
TEST(CompactFaultTest, ACopyWrittenWrongIsRefusedAndRemoved) {
  for (const Source& source : generatedSources()) {
    SCOPED_TRACE(source.name);
    test::TempDir reference;
    test::overwriteFile(reference.path() / "origen.mdb", source.bytes);
    ASSERT_TRUE(compactDatabase(reference.path() / "origen.mdb", reference.path() / "copia.mdb").ok());
    const std::vector<Place> places = placesIn(reference.path() / "copia.mdb");
    ASSERT_EQ(places.size(), 5u);
    for (const Place& place : places) {
      SCOPED_TRACE(place.what);
      test::TempDir dir;
      const fs::path origin = dir.path() / "origen.mdb";
      test::overwriteFile(origin, source.bytes);
      FaultyFileSystem files;
      files.flipBitAt(place.offset);
      CompactOptions options;
      options.files = &files;
      const CompactResult r = compactDatabase(origin, dir.path() / "destino.mdb", options);
      EXPECT_TRUE(files.fired());
      EXPECT_EQ(r.failure, MaintenanceFailure::kVerification) << compactFailureText(r);
      EXPECT_TRUE(test::readFile(origin) == source.bytes);
      EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"origen.mdb"});
    }
  }
}

// The rows of the copy are verified in shares, on two threads: a row written
// wrong on any table's last data page is caught as surely as on its first.
TEST(CompactFaultTest, ARowWrittenWrongOnATablesLastPageIsRefused) {
  for (const Source& source : generatedSources()) {
    SCOPED_TRACE(source.name);
    test::TempDir reference;
    test::overwriteFile(reference.path() / "origen.mdb", source.bytes);
    ASSERT_TRUE(
        compactDatabase(reference.path() / "origen.mdb", reference.path() / "copia.mdb").ok());
    const fs::path copy = reference.path() / "copia.mdb";
    auto db = Database::open(copy);
    ASSERT_TRUE(db.ok());
    const bool jet4 = (*db)->pages().isJet4();
    const std::uint64_t size = (*db)->pages().pageSize();
    const std::string bytes = test::readFile(copy);
    auto le = [&](std::uint64_t o, int n) {
      std::uint32_t v = 0;
      for (int k = n - 1; k >= 0; --k) v = (v << 8) | static_cast<std::uint8_t>(bytes[o + k]);
      return v;
    };
    // Per user table, the first row of its last data page.
    std::map<std::uint32_t, std::uint64_t> lastRow;
    std::set<std::uint32_t> tables;
    for (const CatalogEntry* t : (*db)->tables(false)) tables.insert(t->tablePage());
    for (std::uint64_t base = 3 * size; base + size <= bytes.size(); base += size) {
      const std::uint32_t owner = le(base + data_page::kOwnerOffset, 4);
      if (static_cast<std::uint8_t>(bytes[base]) != page_type::kData || !tables.count(owner))
        continue;
      const std::uint32_t start =
          le(base + (jet4 ? data_page::kJet4RowTableOffset : data_page::kJet3RowTableOffset), 2) &
          data_page::kRowOffsetMask;
      lastRow[owner] = base + start + (jet4 ? 2 : 1);
    }
    ASSERT_EQ(lastRow.size(), tables.size());
    for (const auto& [table, offset] : lastRow) {
      SCOPED_TRACE("tabla en la página " + std::to_string(table));
      test::TempDir dir;
      const fs::path origin = dir.path() / "origen.mdb";
      test::overwriteFile(origin, source.bytes);
      FaultyFileSystem files;
      files.flipBitAt(offset);
      CompactOptions options;
      options.files = &files;
      const CompactResult r = compactDatabase(origin, dir.path() / "destino.mdb", options);
      EXPECT_TRUE(files.fired());
      EXPECT_EQ(r.failure, MaintenanceFailure::kVerification) << compactFailureText(r);
      EXPECT_NE(compactFailureText(r).find("una fila de la copia difiere"), std::string::npos)
          << compactFailureText(r);
      EXPECT_TRUE(test::readFile(origin) == source.bytes);
      EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"origen.mdb"});
    }
  }
}

// A source the check finds damaged is refused even where the copy, running
// beside the check, met nothing wrong; and whatever the copy met on the way,
// the failure is the damage, and nothing is left beside the source.
TEST(CompactFaultTest, ADamagedSourceIsRefusedWhateverTheCopyMet) {
  for (const Source& source : generatedSources()) {
    SCOPED_TRACE(source.name);
    test::TempDir reference;
    test::overwriteFile(reference.path() / "origen.mdb", source.bytes);
    const std::vector<Place> places = placesIn(reference.path() / "origen.mdb");
    ASSERT_EQ(places.size(), 5u);
    const bool jet4 = source.bytes[header::kVersionOffset] != 0;
    const std::uint64_t pageSize = jet4 ? 4096 : 2048;
    const std::uint64_t dataPage = places[0].offset - places[0].offset % pageSize;
    auto plusOne = [](std::string& b, std::uint64_t at) {
      std::uint32_t v = 0;
      std::memcpy(&v, b.data() + at, 4);
      ++v;
      std::memcpy(b.data() + at, &v, 4);
    };
    struct Damage {
      const char* what;
      std::function<void(std::string&)> apply;
    };
    const Damage damages[] = {
        {"espacio libre de una página de datos",
         [&](std::string& b) { b[dataPage + data_page::kFreeSpaceOffset] ^= 0x01; }},
        {"recuento de filas por encima de las filas",
         [&](std::string& b) { plusOne(b, places[3].offset); }},
        {"archivo cortado a la mitad",
         [&](std::string& b) { b.resize(b.size() / 2 / pageSize * pageSize); }},
    };
    for (const Damage& d : damages) {
      SCOPED_TRACE(d.what);
      std::string bytes = source.bytes;
      d.apply(bytes);
      test::TempDir dir;
      const fs::path origin = dir.path() / "origen.mdb";
      test::overwriteFile(origin, bytes);
      const CompactResult r = compactDatabase(origin, dir.path() / "destino.mdb");
      EXPECT_EQ(r.failure, MaintenanceFailure::kDamaged) << compactFailureText(r);
      EXPECT_TRUE(test::readFile(origin) == bytes);
      EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"origen.mdb"});
    }
  }
}

// A program that writes the source without taking locks while the copy is
// made: the copy may hold part of each state, so it is not published.
TEST(CompactFaultTest, ASourceWrittenDuringTheCopyIsNotPublished) {
  jetgen::Options o;
  o.groups = 60;
  const std::string bytes = generated(o);
  test::TempDir dir;
  const fs::path origin = dir.path() / "origen.mdb";
  test::overwriteFile(origin, bytes);
  // An old modification time, so that the write below changes it however
  // coarse the clock.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, origin.c_str(), old, 0), 0);
  bool written = false;
  CompactOptions options;
  options.progress = [&](std::uint64_t, std::uint64_t) {
    if (written) return;
    written = true;
    const int fd = ::open(origin.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, bytes.data() + 4096, 1, 4096), 1);  // the same byte again
    ::close(fd);
  };
  const CompactResult r = compactDatabase(origin, dir.path() / "destino.mdb", options);
  EXPECT_TRUE(written);
  EXPECT_EQ(r.failure, MaintenanceFailure::kSourceChanged) << compactFailureText(r);
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"origen.mdb"});
}

// kovmdb compact, killed at seeded random points of its run over a file of
// some MB. Seed: KOV_KILL_SEED, else a fresh one (printed either way).
TEST(CompactFaultTest, KilledAtRandomPointsLeavesTheSourceAndNoFalseDestination) {
  test::TempDir dir;
  jetgen::Options o;
  o.targetBytes = 6u << 20;
  o.deletedShare = 0.2;
  const std::string bytes = generated(o);
  const fs::path origin = dir.path() / "origen.mdb";
  test::overwriteFile(origin, bytes);
  const std::string dump = test::runCommand({KOVMDB_PATH, "dump", "--json", origin.string()}).output;

  // How long a whole run takes here.
  const fs::path timed = dir.path() / "medida.mdb";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(test::runCommand({KOVMDB_PATH, "compact", origin.string(), timed.string()}).exitCode, 0);
  const auto run = std::chrono::steady_clock::now() - start;
  fs::remove(timed);

  std::uint64_t seed = std::random_device{}();
  if (const char* env = std::getenv("KOV_KILL_SEED")) seed = std::strtoull(env, nullptr, 10);
  std::cout << "KOV_KILL_SEED=" << seed << std::endl;
  RecordProperty("seed", std::to_string(seed));
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::int64_t> at(
      0, std::chrono::duration_cast<std::chrono::microseconds>(run).count() * 12 / 10);

  int complete = 0, finished = 0;
  for (int i = 0; i < 20; ++i) {
    const fs::path destination = dir.path() / ("destino" + std::to_string(i) + ".mdb");
    const std::int64_t delay = at(random);
    SCOPED_TRACE("muerte " + std::to_string(i) + " a los " + std::to_string(delay) + " µs");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(KOVMDB_PATH, KOVMDB_PATH, "compact", origin.c_str(), destination.c_str(),
              static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
      ++finished;
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_TRUE(fs::exists(destination));
    }

    EXPECT_TRUE(test::readFile(origin) == bytes) << "el origen ha cambiado";
    if (!fs::exists(destination)) continue;
    ++complete;
    const auto check = test::runCommand({KOVMDB_PATH, "check", destination.string()});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(test::runCommand({KOVMDB_PATH, "dump", "--json", destination.string()}).output, dump);
  }
  std::cout << complete << " de 20 publicaron el destino (" << finished
            << " terminaron antes de la señal)" << std::endl;

  // What a kill leaves is a hidden temporary sibling, never a destination;
  // a later compaction beside such leftovers works.
  for (const std::string& name : entriesOf(dir.path())) {
    if (name == "origen.mdb" || name.rfind("destino", 0) == 0) continue;
    EXPECT_EQ(name.rfind(".kovmdb-", 0), 0u) << name;
  }
  const fs::path last = dir.path() / "final.mdb";
  const CompactResult r = compactDatabase(origin, last);
  EXPECT_TRUE(r.ok()) << compactFailureText(r);
  EXPECT_EQ(test::runCommand({KOVMDB_PATH, "dump", "--json", last.string()}).output, dump);
}

}  // namespace
}  // namespace kov::jet
