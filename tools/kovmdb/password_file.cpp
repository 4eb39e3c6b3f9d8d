#include "password_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/jet/read/page_file.h"

namespace kovmdb {
namespace {

// More than any password needs: 20 characters of up to 4 bytes and a CRLF.
constexpr std::size_t kMaxBytes = 256;

kov::Error refused(const std::string& path, const std::string& why) {
  return kov::Error(kov::ErrorCode::kInvalidArgument,
                    "el fichero de contraseña '" + path + "' " + why);
}

// Length of the UTF-8 sequence at s[i], 0 when it is not valid UTF-8.
std::size_t utf8Length(const std::string& s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n;
  std::uint32_t cp;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) n = 2, cp = b & 0x1F;
  else if (b >= 0xE0 && b <= 0xEF) n = 3, cp = b & 0x0F;
  else if (b >= 0xF0 && b <= 0xF4) n = 4, cp = b & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;  // overlong, out of range or a surrogate
  return n;
}

// Why a file of mode `mode` is no password file; empty for a regular file.
std::string notRegular(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISFIFO(mode)) return "no es un archivo normal: es una tubería con nombre (FIFO)";
  if (S_ISDIR(mode)) return "no es un archivo normal: es una carpeta";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "no es un archivo normal: es un dispositivo";
  if (S_ISSOCK(mode)) return "no es un archivo normal: es un socket";
  return "no es un archivo normal";
}

kov::Error unreadable(const std::string& path, int err) {
  if (err == ENOENT || err == ENOTDIR)
    return kov::Error::system(
        err, kov::FileOperation::kFile,
        "no se puede leer el fichero de contraseña '" + path + "': no existe");
  return kov::jet::systemError(err, kov::FileOperation::kFile,
                               "no se puede leer el fichero de contraseña '" + path + "'");
}

}  // namespace

kov::Result<std::string> readPasswordFile(const std::string& path) {
  // Looked at before it is opened: opening a FIFO would wait for, or wake,
  // whoever writes to it.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return unreadable(path, errno);
  if (std::string why = notRegular(st.st_mode); !why.empty()) return refused(path, why);
  // O_NONBLOCK: should it have become a FIFO since, the open still returns.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return unreadable(path, errno);
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return unreadable(path, err);
  }
  if (std::string why = notRegular(st.st_mode); !why.empty()) {
    ::close(fd);
    return refused(path, why);
  }
  std::string text;
  char buf[kMaxBytes + 1];
  while (text.size() <= kMaxBytes) {
    const ssize_t got = ::read(fd, buf, kMaxBytes + 1 - text.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int err = errno;
      ::close(fd);
      return kov::jet::systemError(err, kov::FileOperation::kFile,
                                   "no se puede leer el fichero de contraseña '" + path + "'");
    }
    if (got == 0) break;
    text.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);

  if (text.size() > kMaxBytes) return refused(path, "es demasiado largo para una contraseña");
  if (text.rfind("\xEF\xBB\xBF", 0) == 0)
    return refused(path, "empieza por una marca de orden de bytes (BOM); guárdelo como UTF-8 sin BOM");
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
    text.resize(text.size() - 2);
  else if (!text.empty() && text.back() == '\n')
    text.pop_back();
  if (text.empty()) return refused(path, "está vacío");
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8Length(text, i);
    if (n == 0) return refused(path, "no es texto UTF-8");
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r') return refused(path, "tiene más de una línea");
    if (n == 1 && (c < 0x20 || c == 0x7F))
      return refused(path, "contiene caracteres de control");
    i += n;
  }
  return text;
}

}  // namespace kovmdb
