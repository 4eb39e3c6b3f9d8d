// Fuzz target over the Jet engine: open a database from arbitrary bytes, dump
// every table as kovmdb does, check it, compact it and repair a copy of it in
// a temporary folder (under /dev/shm when there is one). Any input must end
// in a value or a Status, never a crash or an out-of-bounds access. Else the
// target aborts when: a compaction that reports success leaves a copy that
// the check does not find clean or that dumps otherwise than the input; a
// failed compaction leaves a destination; compaction refuses the input as
// damaged while the check finds nothing or repair calls it healthy; a
// repair that fails or finds nothing to mend changes a byte of its file or
// leaves another file; a repair that mends leaves a file that does not
// check clean.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "dump_json.h"
#include "platform/jet/check/check.h"
#include "platform/jet/compact/compact.h"
#include "platform/jet/read/database.h"
#include "platform/jet/repair/repair.h"

namespace {

namespace fs = std::filesystem;

std::FILE* sink() {
  static std::FILE* devNull = std::fopen("/dev/null", "w");
  return devNull;
}

// A folder of this process for compacted copies, removed at exit.
const fs::path& scratchFolder() {
  static const fs::path folder = [] {
    std::string base = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string pattern = base + "/jet-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  static const struct Cleanup {
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } cleanup;
  return folder;
}

// The dump of `db` as kovmdb writes it, or nullopt when it fails.
std::optional<std::string> dumpOf(const kov::jet::Database& db) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&text, &size);
  if (!out) std::abort();
  kov::Status s;
  {
    kovmdb::JsonWriter json(out);
    s = kovmdb::writeDump(db, json);
  }
  std::fclose(out);
  std::optional<std::string> result;
  if (s.ok()) result = std::string(text, size);
  std::free(text);
  return result;
}

void readWhole(int fd) {
  auto db = kov::jet::Database::openDescriptor(fd);
  if (!db.ok()) return;
  kovmdb::JsonWriter out(sink());
  (void)kovmdb::writeInfo(**db, out);
  (void)kovmdb::writeDump(**db, out);
}

void checkWhole(int fd) {
  auto report = kov::jet::checkDatabaseDescriptor(fd);
  if (report.ok())
    for (const auto& f : report->findings) (void)kov::jet::describeFault(f, report->tableNames);
}

// Compacts the input (with its own password); a success must be a faithful
// copy. Failures are fine as long as they leave no destination behind; one
// for damage must be one the check finds. True when compaction found the
// input damaged.
bool compactWhole(int fd) {
  const fs::path source = "/proc/self/fd/" + std::to_string(fd);
  const fs::path copy = scratchFolder() / "copia.mdb";
  kov::jet::CompactOptions options;
  std::optional<std::string> sourceDump;
  {
    auto db = kov::jet::Database::openDescriptor(fd);
    if (db.ok()) {
      options.password = (*db)->header().password;
      sourceDump = dumpOf(**db);
    }
  }
  const kov::jet::CompactResult r = kov::jet::compactDatabase(source, copy, options);
  (void)kov::jet::compactFailureText(r);
  std::error_code ec;
  if (!r.ok()) {
    // A failure leaves neither a destination nor its temporary file.
    if (!fs::is_empty(scratchFolder(), ec)) std::abort();
    if (r.failure != kov::jet::MaintenanceFailure::kDamaged) return false;
    auto report = kov::jet::checkDatabaseDescriptor(fd);
    if (!report.ok() || report->clean()) std::abort();  // damage the check does not see
    return true;
  }
  if (!sourceDump) std::abort();  // copied what cannot be opened
  auto report = kov::jet::checkDatabase(copy);
  if (!report.ok() || !report->clean()) std::abort();
  auto db = kov::jet::Database::open(copy);
  if (!db.ok()) std::abort();
  if (dumpOf(**db) != sourceDump) std::abort();
  fs::remove(copy, ec);
  return false;
}

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Repairs a file copy of the input in place; `damaged`: compaction refused
// the input as damaged, so repair must not call it healthy.
void repairWhole(const std::uint8_t* data, std::size_t size, bool damaged) {
  const fs::path copy = scratchFolder() / "reparada.mdb";
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
    if (!out) std::abort();
  }
  const kov::jet::RepairResult r = kov::jet::repairDatabase(copy);
  (void)kov::jet::repairFailureText(r);
  for (const auto& m : r.mended) (void)kov::jet::describeMended(m, r.tableNames);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(scratchFolder()))
    if (entry.path() != copy) std::abort();  // a leftover beside the file
  if (damaged && r.ok() && r.mended.empty()) std::abort();
  if (!r.rewritten()) {
    if (contentOf(copy) != input) std::abort();  // refused or healthy, yet changed
  } else {
    auto report = kov::jet::checkDatabase(copy);
    if (!report.ok() || !report->clean()) std::abort();
  }
  fs::remove(copy, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("jet-fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) {
      ::close(fd);
      return 0;
    }
    done += static_cast<std::size_t>(n);
  }
  readWhole(fd);
  checkWhole(fd);
  const bool damaged = compactWhole(fd);
  ::close(fd);
  repairWhole(data, size, damaged);
  return 0;
}
