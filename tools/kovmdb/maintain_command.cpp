// kovmdb maintain [--password-file F] DATABASE...: the repair run for a file
// server. In the order given, each database is repaired in place, compacted
// into a scratch file beside it and put back, as the window's repair run
// does (the same engine calls under the same guard); one line each. A
// missing database is skipped with a line saying so; the first one that
// cannot be processed ends the run with its message and exit status 1,
// leaving it and the ones after it as they are.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "commands.h"
#include "password_file.h"
#include "platform/jet/compact/compact.h"
#include "platform/jet/compact/replace_database.h"
#include "platform/jet/file_fingerprint.h"
#include "platform/jet/read/database.h"
#include "platform/jet/repair/repair.h"
#include "progress_bar.h"

namespace {

namespace fs = std::filesystem;
namespace jet = kov::jet;

constexpr char kUsage[] = "uso: kovmdb maintain [--password-file FICHERO] BASE_DE_DATOS...\n";

void fail(const std::string& message) { std::fprintf(stderr, "kovmdb: %s\n", message.c_str()); }

// A name for the compacted copy beside `database`, of the kind later runs
// remove once nobody holds it.
fs::path scratchBeside(const fs::path& database) {
  std::random_device random;
  char name[64];
  std::snprintf(name, sizeof name, ".kovmdb-%08x%08x.tmp", random(), random());
  return database.parent_path() / name;
}

// The compacted copy while the run needs it: held (so no other run removes
// it as abandoned) and removed at the end.
class Scratch {
 public:
  explicit Scratch(fs::path path) : path_(std::move(path)) {}
  ~Scratch() {
    ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  void hold() {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0) ::flock(fd_, LOCK_SH);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  int fd_ = -1;
};

// Repairs, compacts and replaces `database`; empty, or the message of its failure.
std::string maintain(const fs::path& database, const std::string& password,
                     kovmdb::ProgressBar& bar, std::vector<std::string>& mended) {
  std::uint64_t pageSize = 4096;
  if (auto header = jet::readHeader(database); header.ok()) pageSize = header->pageSize;
  jet::RepairOptions repairOptions;
  repairOptions.progress = [&](std::uint64_t done, std::uint64_t total) {
    bar.update(done, 2 * total, done * pageSize / 3);
  };
  const jet::RepairResult repaired = jet::repairDatabase(database, repairOptions);
  if (!repaired.ok()) return jet::repairFailureText(repaired);
  for (const jet::Mended& m : repaired.mended)
    mended.push_back(jet::describeMended(m, repaired.tableNames));

  struct stat st {};
  if (::stat(database.c_str(), &st) != 0)
    return "No se puede compactar la base de datos: " + std::string(std::strerror(errno));
  const jet::FileFingerprint before = jet::FileFingerprint::of(st);
  Scratch scratch(scratchBeside(database));
  jet::CompactOptions compactOptions;
  compactOptions.password = password;
  compactOptions.progress = [&](std::uint64_t done, std::uint64_t total) {
    bar.update(total + done, 2 * total, done * pageSize / 2);
  };
  const jet::CompactResult compacted =
      jet::compactDatabase(database, scratch.path(), compactOptions);
  if (!compacted.ok()) {
    if (compacted.failure == jet::MaintenanceFailure::kWrongPassword && password.empty())
      return "La base de datos está protegida con contraseña; indíquela con --password-file "
             "FICHERO (un fichero con la contraseña en una línea).";
    return jet::compactFailureText(compacted);
  }
  scratch.hold();
  jet::ReplaceOptions replaceOptions;
  replaceOptions.compactedFrom = before;
  const jet::MaintenanceResult replaced =
      jet::replaceDatabase(scratch.path(), database, replaceOptions);
  if (!replaced.ok()) return jet::replaceFailureText(replaced);
  return {};
}

}  // namespace

int kovmdbMaintain(int argc, char** argv) {
  std::vector<fs::path> databases;
  const char* passwordFile = nullptr;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--password-file") == 0 && i + 1 < argc && !passwordFile) {
      passwordFile = argv[++i];
    } else if (argv[i][0] != '-') {
      databases.emplace_back(argv[i]);
    } else {
      std::fputs(kUsage, stderr);
      return 1;
    }
  }
  if (databases.empty()) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  std::string password;
  if (passwordFile) {
    auto read = kovmdb::readPasswordFile(passwordFile);
    if (!read.ok()) {
      fail(read.status().message());
      return 1;
    }
    password = std::move(*read);
  }
  for (const fs::path& database : databases) {
    std::error_code ec;
    if (fs::symlink_status(database, ec).type() == fs::file_type::not_found) {
      std::printf("%s: no existe; se omite.\n", database.c_str());
      std::fflush(stdout);
      continue;
    }
    kovmdb::ProgressBar bar;
    std::vector<std::string> mended;
    const std::string failure = maintain(database, password, bar, mended);
    bar.end();
    for (const std::string& m : mended)
      std::printf("%s: reparado: %s\n", database.c_str(), m.c_str());
    if (!failure.empty()) {
      std::fflush(stdout);
      fail(database.string() + ": " + failure);
      return 1;
    }
    std::printf("%s: %s\n", database.c_str(),
                mended.empty() ? "comprobada y compactada" : "reparada y compactada");
    std::fflush(stdout);
  }
  return 0;
}
