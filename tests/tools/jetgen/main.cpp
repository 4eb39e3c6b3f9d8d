// jetgen: writes a generated Jet database for tests and benchmarks.
//   jetgen FILE [--format 3|4] [--size BYTES[K|M|G]] [--deleted SHARE]
//               [--omit-deleted] [--groups N] [--seed N] [--password TEXT] [--key HEX]
// Prints the groups of rows, rows, deleted rows, pages and the time taken.
// --help prints the usage (exit 0); a command line it cannot take is refused
// with the usage (exit 2) and nothing is written.
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generator.h"
#include "platform/jet/write/atomic_file.h"

namespace {

constexpr char kUsage[] =
    "uso: jetgen ARCHIVO [--format 3|4] [--size BYTES[K|M|G]] [--deleted PARTE]\n"
    "             [--omit-deleted] [--groups N] [--seed N] [--password TEXTO] [--key HEX]\n"
    "       jetgen --help\n";

// A whole unsigned number in `base`, nothing after it.
bool parseNumber(const char* s, int base, std::uint64_t& out) {
  if (!*s || *s == '-' || *s == '+' || std::isspace(static_cast<unsigned char>(*s))) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(s, &end, base);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

// BYTES (a decimal number) with an optional K, M or G (powers of 1024).
bool parseSize(const char* s, std::uint64_t& out) {
  std::string number = s;
  double unit = 1;
  if (!number.empty()) {
    switch (number.back()) {
      case 'K': case 'k': unit = 1024.0; break;
      case 'M': case 'm': unit = 1024.0 * 1024; break;
      case 'G': case 'g': unit = 1024.0 * 1024 * 1024; break;
      default: break;
    }
    if (unit != 1) number.pop_back();
  }
  if (number.empty() || !std::isdigit(static_cast<unsigned char>(number[0]))) return false;
  char* end = nullptr;
  const double bytes = std::strtod(number.c_str(), &end) * unit;
  if (*end != '\0' || !(bytes >= 1 && bytes < 0x1p63)) return false;
  out = static_cast<std::uint64_t>(bytes);
  return true;
}

// A share from 0 to 1.
bool parseShare(const char* s, double& out) {
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  if (end == s || *end != '\0' || !(v >= 0 && v <= 1)) return false;
  out = v;
  return true;
}

// A refused command line: why, then the usage, on stderr; exit status 2.
int refuse(const std::string& why) {
  std::fprintf(stderr, "jetgen: %s\n%s", why.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kov::jetgen::Options o;
  const char* path = nullptr;
  bool optionsEnded = false;  // after "--" every argument is the file
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      if (path) return refuse("sobra el argumento: " + a);
      path = argv[i];
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--omit-deleted") {
      o.deleted = kov::jetgen::Deleted::kOmitted;
      continue;
    }
    const bool takesValue = a == "--format" || a == "--size" || a == "--deleted" ||
                            a == "--groups" || a == "--seed" || a == "--password" || a == "--key";
    if (!takesValue) return refuse("opción desconocida: " + a);
    if (i + 1 >= argc) return refuse("falta el valor de " + a);
    const char* v = argv[++i];
    std::uint64_t n = 0;
    bool valid = true;
    if (a == "--format") {
      valid = std::strcmp(v, "3") == 0 || std::strcmp(v, "4") == 0;
      if (valid) o.version = v[0] == '3' ? kov::jet::JetVersion::kJet3 : kov::jet::JetVersion::kJet4;
    } else if (a == "--size") {
      valid = parseSize(v, o.targetBytes);
    } else if (a == "--deleted") {
      valid = parseShare(v, o.deletedShare);
    } else if (a == "--groups") {
      valid = parseNumber(v, 10, o.groups);
    } else if (a == "--seed") {
      valid = parseNumber(v, 10, o.seed);
    } else if (a == "--password") {
      o.password = v;
    } else if (a == "--key") {
      valid = parseNumber(v, 16, n) && n <= UINT32_MAX;
      o.databaseKey = static_cast<std::uint32_t>(n);
    }
    if (!valid) return refuse("valor no válido para " + a + ": " + v);
  }
  if (!path) return refuse("falta el archivo");
  const auto start = std::chrono::steady_clock::now();
  auto file = kov::jet::AtomicFile::open(kov::jet::FileSystem::posix(), path,
                                         kov::jet::AtomicMode::kCreate);
  if (!file.ok()) {
    std::fprintf(stderr, "jetgen: no se puede crear %s: %s\n", path,
                 std::strerror(file.error().systemError()));
    return 1;
  }
  auto report = kov::jetgen::generate((*file)->file(), o);
  kov::Status s = report.ok() ? (*file)->commit() : report.status();
  if (!s.ok()) {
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
