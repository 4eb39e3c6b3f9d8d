// kovmdb compact SRC DST [--password-file F]: writes a compacted, verified
// copy of SRC as DST (which must not exist). On a terminal, standard error
// shows a progress bar with the percentage and the speed; otherwise the
// command is quiet until it ends.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "commands.h"
#include "platform/jet/compact/compact.h"
#include "platform/jet/read/database.h"

namespace {

constexpr char kUsage[] = "uso: kovmdb compact ORIGEN DESTINO [--password-file FICHERO]\n";
constexpr std::size_t kMaxPasswordFile = 256;

void fail(const std::string& message) { std::fprintf(stderr, "kovmdb: %s\n", message.c_str()); }

// One line of UTF-8 text (no byte-order mark, no NUL, an optional final line
// break). Returns an empty string when fine, else why not.
std::string readPasswordFile(const char* path, std::string& password) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "no se puede leer el fichero de contraseña.";
  std::string text(kMaxPasswordFile + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return "no se puede leer el fichero de contraseña.";
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxPasswordFile) return "el fichero de contraseña es demasiado largo.";
  if (text.rfind("\xEF\xBB\xBF", 0) == 0)
    return "el fichero de contraseña empieza por una marca de orden de bytes.";
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.find('\n') != std::string::npos || text.find('\r') != std::string::npos)
    return "el fichero de contraseña tiene más de una línea.";
  if (text.find('\0') != std::string::npos)
    return "el fichero de contraseña contiene un carácter nulo.";
  password = text;
  return {};
}

class Bar {
 public:
  Bar() : shown_(isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}
  void operator()(std::uint64_t done, std::uint64_t total, std::uint32_t pageSize) {
    if (!shown_ || total == 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == last_) return;
    last_ = percent;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double mb = static_cast<double>(done) * pageSize / 2 / 1e6;  // each page counts twice
    const int width = 30, filled = percent * width / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d %% %7.1f MB/s", filled,
                 "##############################", width - filled, "", percent,
                 seconds > 0 ? mb / seconds : 0.0);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  bool shown_;
  std::chrono::steady_clock::time_point start_;
  int last_ = -1;
};

}  // namespace

int kovmdbCompact(int argc, char** argv) {
  const char* files[2] = {nullptr, nullptr};
  const char* passwordFile = nullptr;
  int named = 0;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--password-file") == 0 && i + 1 < argc && !passwordFile) {
      passwordFile = argv[++i];
    } else if (argv[i][0] != '-' && named < 2) {
      files[named++] = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 1;
    }
  }
  if (named != 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  kov::jet::CompactOptions options;
  if (passwordFile) {
    const std::string why = readPasswordFile(passwordFile, options.password);
    if (!why.empty()) {
      fail(why);
      return 1;
    }
  }
  Bar bar;
  std::uint32_t pageSize = 4096;
  options.progress = [&](std::uint64_t done, std::uint64_t total) { bar(done, total, pageSize); };
  if (auto header = kov::jet::readHeader(files[0]); header) pageSize = header->pageSize;
  const kov::jet::CompactResult result = kov::jet::compactDatabase(files[0], files[1], options);
  if (!result.ok()) {
    fail(kov::jet::compactFailureText(result));
    return 1;
  }
  return 0;
}
