#include "platform/profile/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/profile/cp1252.h"
#include "platform/winfs/winfs.h"

namespace fs = std::filesystem;

namespace kov {
namespace {

// ---- The file as the functions see it ----------------------------------------
//
// A file is a list of sections; the first one has no name and holds the
// lines before the first header. A section holds keys in file order; a line
// without '=' is a key without a value (comments are such keys). Blank lines
// are not kept: a rewrite drops them, and every line ends in CR LF.

struct Key {
  QString name;
  std::optional<QString> value;
};

struct Section {
  QString name;
  QList<Key> keys;
};

enum class Encoding { kAnsi, kUtf8, kUtf16Le, kUtf16Be };

struct Document {
  Encoding encoding = Encoding::kAnsi;
  QList<Section> sections{Section{}};
};

// Space for these functions: tab, line feed, vertical tab, form feed,
// carriage return, space, and ^Z (the DOS end of file).
bool isSpace(QChar c) {
  char16_t u = c.unicode();
  return (u >= 0x09 && u <= 0x0D) || u == 0x1A || u == 0x20;
}

QString trimmed(QStringView s) {
  qsizetype b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return s.mid(b, e - b).toString();
}

QString trimmedLeft(QStringView s) {
  qsizetype b = 0;
  while (b < s.size() && isSpace(s[b])) ++b;
  return s.mid(b).toString();
}

// Names match with the letters A-Z folded only.
char16_t foldAscii(char16_t u) { return (u >= u'a' && u <= u'z') ? u - 32 : u; }
bool sameName(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (foldAscii(a[i].unicode()) != foldAscii(b[i].unicode())) return false;
  }
  return true;
}

QString decodeFile(const QByteArray& bytes, Encoding* encoding) {
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    *encoding = Encoding::kUtf8;
    return QStringDecoder(QStringDecoder::Utf8).decode(bytes.mid(3));
  }
  if (bytes.startsWith("\xFF\xFE")) {
    *encoding = Encoding::kUtf16Le;
    return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
  }
  if (bytes.startsWith("\xFE\xFF")) {
    *encoding = Encoding::kUtf16Be;
    return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
  }
  *encoding = Encoding::kAnsi;
  return cp1252::decode(bytes);
}

Document parse(const QByteArray& bytes) {
  Document doc;
  QString text = decodeFile(bytes, &doc.encoding);
  qsizetype pos = 0;
  while (pos < text.size()) {
    qsizetype end = pos;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
    QString line = trimmed(QStringView(text).mid(pos, end - pos));
    pos = end;
    while (pos < text.size() && (text[pos] == u'\n' || text[pos] == u'\r')) ++pos;
    if (line.isEmpty()) continue;

    if (line.startsWith(u'[')) {
      qsizetype close = line.lastIndexOf(u']');
      if (close > 0) {
        doc.sections.append(Section{trimmed(QStringView(line).mid(1, close - 1)), {}});
        continue;
      }
    }
    Key key;
    qsizetype eq = line.indexOf(u'=');
    if (eq >= 0) {
      key.name = trimmed(QStringView(line).left(eq));
      key.value = trimmedLeft(QStringView(line).mid(eq + 1));
    } else {
      key.name = line;
    }
    doc.sections.last().keys.append(key);
  }
  return doc;
}

QByteArray serialize(const Document& doc) {
  QString text;
  for (const Section& s : doc.sections) {
    if (!s.name.isEmpty()) text += u'[' + s.name + QStringLiteral("]\r\n");
    for (const Key& k : s.keys) {
      text += k.name;
      if (k.value) text += u'=' + *k.value;
      text += QStringLiteral("\r\n");
    }
  }
  switch (doc.encoding) {
    case Encoding::kUtf8:
      return "\xEF\xBB\xBF" + QByteArray(QStringEncoder(QStringEncoder::Utf8).encode(text));
    case Encoding::kUtf16Le:
      return "\xFF\xFE" + QByteArray(QStringEncoder(QStringEncoder::Utf16LE).encode(text));
    case Encoding::kUtf16Be:
      return "\xFE\xFF" + QByteArray(QStringEncoder(QStringEncoder::Utf16BE).encode(text));
    case Encoding::kAnsi:
      break;
  }
  return cp1252::encode(text);
}

Section* findSection(Document& doc, const QString& name) {
  for (Section& s : doc.sections) {
    if (sameName(s.name, name)) return &s;
  }
  return nullptr;
}

Key* findKey(Section& section, const QString& name) {
  for (Key& k : section.keys) {
    if (sameName(k.name, name)) return &k;
  }
  return nullptr;
}

// What a buffer of `size` characters receives for `value`: at most size - 1
// characters; a value in matching single or double quotes loses them, and
// when the closing quote did not fit the last character copied goes instead.
QString copyEntry(const QString& value, int size, bool stripQuotes) {
  QString v = value;
  bool quoted = false;
  if (stripQuotes && v.size() >= 2 && (v[0] == u'"' || v[0] == u'\'') && v.back() == v[0]) {
    quoted = true;
    v.remove(0, 1);
  }
  QString out = v.left(size - 1);
  if (quoted && size >= v.size() && !out.isEmpty()) out.chop(1);
  return out;
}

// Names each followed by a NUL, cut to the buffer: when they do not fit the
// buffer ends in two NULs and the count is size - 2.
QString copyList(const QStringList& names, int size) {
  if (size <= 1) return {};
  QString out;
  int room = size - 1;
  for (const QString& n : names) {
    if (n.size() + 1 >= room) {
      if (room > 0) out += n.left(room - 1) + QChar(u'\0');
      return out.left(size - 2);
    }
    out += n + QChar(u'\0');
    room -= n.size() + 1;
  }
  return out;
}

enum class Load { kOk, kMissing, kUnreadable };

Load loadFile(const Result<fs::path>& path, Document* doc) {
  if (!path.ok()) return Load::kUnreadable;
  std::error_code ec;
  auto st = fs::status(*path, ec);
  if (!fs::exists(st)) return Load::kMissing;
  if (!fs::is_regular_file(st)) return Load::kUnreadable;
  QFile f(QFile::decodeName(QByteArray::fromStdString(path->native())));
  if (!f.open(QIODevice::ReadOnly)) return Load::kUnreadable;
  *doc = parse(f.readAll());
  return Load::kOk;
}

// ---- Writing ------------------------------------------------------------------

// write() that survives an interrupted call and writes every byte.
bool writeAllBytes(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

// A name for a new sibling of `target`; unique enough with O_EXCL retries.
fs::path siblingName(const fs::path& target, int attempt) {
  static std::atomic<unsigned> counter{0};
  char tail[64];
  std::snprintf(tail, sizeof tail, ".%d.%u.%d.tmp", static_cast<int>(::getpid()),
                counter.fetch_add(1), attempt);
  return target.parent_path() / ("." + target.filename().string() + tail);
}

// Gives the new file what the old one had: its owner where we may, its mode
// and its DOS attributes. The owner goes first: a change of owner clears the
// set-id bits of the mode.
void copyIdentity(int fd, const fs::path& old, const struct stat& st) {
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  (void)::fchmod(fd, st.st_mode & 07777);
  char attrs[64];
  ssize_t n = ::getxattr(old.c_str(), "user.DOSATTRIB", attrs, sizeof attrs);
  if (n > 0) (void)::fsetxattr(fd, "user.DOSATTRIB", attrs, static_cast<size_t>(n), 0);
}

// Makes the unnamed file `fd` visible as a new sibling of `target`; its name,
// or empty when it cannot be linked.
fs::path linkUnnamed(int fd, const fs::path& target) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path name = siblingName(target, attempt);
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return name;
    if (errno == EEXIST) continue;
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return name;
    if (errno != EEXIST) return {};
  }
  return {};
}

// A new, empty sibling of `target` and its name: unnamed until it is
// complete where the file system allows (so a killed writer leaves nothing
// behind), else named from the start.
int createSibling(const fs::path& target, fs::path* name) {
  int fd = ::open(target.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) return fd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = siblingName(target, attempt);
    fd = ::open(name->c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Replaces `path` (a link: its target) by a file holding `bytes` in one
// step: a sibling is written, given the old file's identity, flushed and
// renamed over it. A hard link to the old file keeps the old content.
bool replaceFile(const fs::path& path, const QByteArray& bytes) {
  std::error_code ec;
  fs::path target = fs::is_symlink(path, ec) ? fs::weakly_canonical(path, ec) : path;
  if (ec) target = path;
  struct stat st {};
  const bool existed = ::stat(target.c_str(), &st) == 0;

  fs::path name;  // empty while the new file has no name
  int fd = createSibling(target, &name);
  if (fd < 0) return false;
  const bool unnamed = name.empty();
  bool ok = writeAllBytes(fd, bytes);
  if (ok && existed) copyIdentity(fd, target, st);
  ok = ok && ::fsync(fd) == 0;
  if (ok && unnamed) {
    name = linkUnnamed(fd, target);
    ok = !name.empty();
  }
  ::close(fd);
  if (ok && ::rename(name.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    if (!name.empty()) ::unlink(name.c_str());
    return false;
  }
  // the rename itself reaches the disk with its folder
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

// Windows refuses to write a read-only file; here that is a file without the
// owner's write permission or with the DOS read-only bit (as WinFs reports
// it), or one this process may not write.
bool refusesWrites(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;  // missing: it will be created
  if (isReadOnlyOnHost(path)) return true;
  return ::access(path.c_str(), W_OK) != 0;
}

bool saveFile(const fs::path& path, const Document& doc) {
  if (refusesWrites(path)) return false;
  return replaceFile(path, serialize(doc));
}

std::optional<QString> decodeArg(const std::optional<QByteArray>& a) {
  if (!a) return std::nullopt;
  return cp1252::decode(*a);
}

}  // namespace

Result<fs::path> IniFileProfile::locate(const QString& fileName) const {
  bool bare = !fileName.contains(u'\\') && !fileName.contains(u'/') && !fileName.contains(u':');
  if (!bare) return fs_.toHost(fileName);
  return fs_.toHost(WinFs::windowsDirectory() + u'\\' + fileName);
}

QByteArray IniFileProfile::readBytes(const std::optional<QByteArray>& sectionIn,
                              const std::optional<QByteArray>& keyIn,
                              const std::optional<QByteArray>& defaultIn, int size,
                              const QByteArray& fileName) const {
  if (size <= 0) return {};
  // The default loses its trailing spaces, though never its first character.
  QString def = defaultIn ? cp1252::decode(*defaultIn) : QString();
  qsizetype keep = def.size();
  while (keep > 1 && def[keep - 1] == u' ') --keep;
  def.truncate(keep);

  Document doc;
  Load load = loadFile(locate(cp1252::decode(fileName)), &doc);
  if (load == Load::kUnreadable) return cp1252::encode(def.left(size - 1));

  QString out;
  if (!sectionIn) {
    QStringList names;
    for (const Section& s : doc.sections) {
      if (!s.name.isEmpty()) names.append(s.name);
    }
    out = copyList(names, size);
  } else {
    QString sectionName = trimmed(*decodeArg(sectionIn));
    Section* section = findSection(doc, sectionName);
    if (!keyIn) {
      QStringList names;
      if (section) {
        for (const Key& k : section->keys) {
          if (!k.name.isEmpty()) names.append(k.name);
        }
      }
      out = copyList(names, size);
    } else {
      Key* key = section ? findKey(*section, trimmed(*decodeArg(keyIn))) : nullptr;
      out = copyEntry(key && key->value ? *key->value : def, size, true);
    }
  }
  return cp1252::encode(out);
}

namespace {

// Applies one WritePrivateProfileString call to `doc`; whether it changed.
bool applyWrite(Document& doc, const QString& sectionName, const std::optional<QString>& keyIn,
                const std::optional<QString>& valueIn) {
  if (!keyIn) {
    // delete the first section of that name
    for (qsizetype i = 0; i < doc.sections.size(); ++i) {
      if (!sameName(doc.sections[i].name, sectionName)) continue;
      if (i == 0)
        doc.sections[0].keys.clear();
      else
        doc.sections.removeAt(i);
      return true;
    }
    return false;
  }
  const QString keyName = trimmed(*keyIn);
  if (!valueIn) {
    // delete the first key of that name, in the first section of that name holding it
    for (Section& s : doc.sections) {
      if (!sameName(s.name, sectionName)) continue;
      for (qsizetype i = 0; i < s.keys.size(); ++i) {
        if (sameName(s.keys[i].name, keyName)) {
          s.keys.removeAt(i);
          return true;
        }
      }
    }
    return false;
  }
  const QString value = trimmedLeft(*valueIn);
  Section* section = findSection(doc, sectionName);
  if (!section) {
    doc.sections.append(Section{sectionName, {}});
    section = &doc.sections.last();
  }
  Key* key = findKey(*section, keyName);
  if (!key) {
    section->keys.append(Key{keyName, value});
    return true;
  }
  if (key->value && *key->value == value) return false;
  key->value = value;
  return true;
}

}  // namespace

bool IniFileProfile::writeBytes(const std::optional<QByteArray>& sectionIn,
                         const std::optional<QByteArray>& keyIn,
                         const std::optional<QByteArray>& valueIn,
                         const QByteArray& fileName) const {
  if (!sectionIn) return !keyIn && !valueIn;  // all NULL: a flush, nothing cached here
  Result<fs::path> path = locate(cp1252::decode(fileName));
  Document doc;
  if (loadFile(path, &doc) == Load::kUnreadable) return false;
  if (!applyWrite(doc, trimmed(*decodeArg(sectionIn)), decodeArg(keyIn), decodeArg(valueIn)))
    return true;  // nothing to write, as Wine answers even for a read-only file
  return saveFile(*path, doc);
}

bool IniFileProfile::writeKeys(const QString& section, const QList<ProfileEntry>& entries,
                        const QString& fileName) const {
  // each text crosses cp1252 as in write()
  const auto ansi = [](const QString& s) { return cp1252::decode(cp1252::encode(s)); };
  Result<fs::path> path = locate(ansi(fileName));
  Document doc;
  if (loadFile(path, &doc) == Load::kUnreadable) return false;
  const QString sectionName = trimmed(ansi(section));
  bool changed = false;
  for (const ProfileEntry& e : entries) {
    if (applyWrite(doc, sectionName, ansi(e.key), ansi(e.value))) changed = true;
  }
  if (!changed) return true;
  return saveFile(*path, doc);
}

QString IniFileProfile::read(const QString& section, const QString& key, const QString& defaultValue,
                      int size, const QString& fileName) const {
  return cp1252::decode(readBytes(cp1252::encode(section), cp1252::encode(key),
                                  cp1252::encode(defaultValue), size, cp1252::encode(fileName)));
}

bool IniFileProfile::write(const QString& section, const QString& key, const QString& value,
                    const QString& fileName) const {
  return writeBytes(cp1252::encode(section), cp1252::encode(key), cp1252::encode(value),
                    cp1252::encode(fileName));
}

bool IniFileProfile::removeKey(const QString& section, const QString& key, const QString& fileName) const {
  return writeBytes(cp1252::encode(section), cp1252::encode(key), std::nullopt,
                    cp1252::encode(fileName));
}

}  // namespace kov
