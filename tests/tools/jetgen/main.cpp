// jetgen: writes a generated Jet database for tests and benchmarks.
//   jetgen FILE [--format 3|4] [--size BYTES[K|M|G]] [--deleted SHARE]
//               [--omit-deleted] [--groups N] [--seed N] [--password TEXT] [--key HEX]
// Prints the groups of rows, rows, deleted rows, pages and the time taken.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generator.h"
#include "platform/jet/write/atomic_file.h"

namespace {

std::uint64_t parseSize(const char* s) {
  char* end = nullptr;
  double v = std::strtod(s, &end);
  switch (end && *end ? *end : ' ') {
    case 'K': case 'k': v *= 1024; break;
    case 'M': case 'm': v *= 1024 * 1024; break;
    case 'G': case 'g': v *= 1024.0 * 1024 * 1024; break;
    default: break;
  }
  return static_cast<std::uint64_t>(v);
}

int usage() {
  std::fprintf(stderr,
               "uso: jetgen ARCHIVO [--format 3|4] [--size BYTES[K|M|G]] [--deleted PARTE]\n"
               "             [--omit-deleted] [--groups N] [--seed N] [--password TEXTO] [--key HEX]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  kov::jetgen::Options o;
  const char* path = argv[1];
  for (int i = 2; i < argc; ++i) {
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const std::string a = argv[i];
    const char* v = nullptr;
    if (a == "--omit-deleted") {
      o.deleted = kov::jetgen::Deleted::kOmitted;
      continue;
    }
    if (!(v = value())) return usage();
    if (a == "--format") o.version = std::strcmp(v, "3") == 0 ? kov::jet::JetVersion::kJet3 : kov::jet::JetVersion::kJet4;
    else if (a == "--size") o.targetBytes = parseSize(v);
    else if (a == "--deleted") o.deletedShare = std::atof(v);
    else if (a == "--groups") o.groups = std::strtoull(v, nullptr, 10);
    else if (a == "--seed") o.seed = std::strtoull(v, nullptr, 10);
    else if (a == "--password") o.password = v;
    else if (a == "--key") o.databaseKey = static_cast<std::uint32_t>(std::strtoul(v, nullptr, 16));
    else return usage();
  }
  const auto start = std::chrono::steady_clock::now();
  auto file = kov::jet::AtomicFile::open(kov::jet::FileSystem::posix(), path,
                                         kov::jet::AtomicMode::kCreate);
  if (!file) {
    std::fprintf(stderr, "jetgen: no se puede crear %s: %s\n", path,
                 std::strerror(file.error().systemError()));
    return 1;
  }
  auto report = kov::jetgen::generate((*file)->file(), o);
  kov::Status s = report ? (*file)->commit() : report.status();
  if (!s) {
    std::fprintf(stderr, "jetgen: %s (%s)\n", s.message().c_str(),
                 s.systemError() ? std::strerror(s.systemError()) : "");
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double megabytes = static_cast<double>(report->pages) *
                           (o.version == kov::jet::JetVersion::kJet4 ? 4096 : 2048) / 1048576.0;
  std::printf("grupos %llu, filas %llu, borradas %llu, páginas %u, %.1f MB en %.3f s (%.1f MB/s)\n",
              static_cast<unsigned long long>(report->groups),
              static_cast<unsigned long long>(report->rows),
              static_cast<unsigned long long>(report->deletedRows), report->pages, megabytes,
              seconds, megabytes / seconds);
  return 0;
}
