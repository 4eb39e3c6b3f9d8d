/*
 * Emulates a Windows file system on a Wine-style prefix. Drive letters come from the links in the
 * prefix's dosdevices folder. Windows paths are parsed against a current directory kept per drive
 * and resolved to host paths with case-insensitive lookups. Host paths map back through the
 * deepest drive root that contains them. The constructor prepares the prefix, keeping any failure
 * in layoutStatus_, and takes the current drive and directory from the process's working
 * directory. Each change of directory keeps currentDrive_, currentDirs_ and the process's chdir in
 * step, and file operations parse, resolve through hostOf, then act with POSIX or std::filesystem
 * calls.
 */
#include "platform/winfs/winfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/winfs/wildcard.h"

namespace fs = std::filesystem;

namespace kov {

namespace {

// hostPath and fromHost convert in opposite directions through Qt's file-name encoding.
fs::path hostPath(const QString& s) { return fs::path(QFile::encodeName(s).toStdString()); }
QString fromHost(const fs::path& p) {
  return QFile::decodeName(QByteArray::fromStdString(p.native()));
}

bool isDirectory(const fs::path& p) {
  std::error_code ec;
  // Links are followed, and any error counts as not a directory.
  return fs::is_directory(p, ec);
}
bool entryExists(const fs::path& p) {  // the entry itself, a dangling link included
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Characters Windows refuses in a name. Wildcards are refused too: only
// dir(), list() and removeFile() accept them, in their last component.
bool hasInvalidChar(const QString& part) {
  for (QChar c : part) {
    if (c.unicode() < 32) return true;
    switch (c.unicode()) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '|':
      case '?':
      case '*':
        return true;
      default:
        break;
    }
  }
  return false;
}

// Windows drops trailing dots and spaces of a name ("DATOS." is "DATOS"),
// except in the names "." and "..".
QString trimComponent(const QString& part) {
  if (part == u"." || part == u"..") return part;
  qsizetype n = part.size();
  while (n > 0 && (part[n - 1] == u'.' || part[n - 1] == u' ')) --n;
  return part.left(n);
}

// DOS attribute bits stored as Wine and Samba do, in the text form "0x22";
// 0 when there are none (or the stored form is one we do not read).
unsigned storedDosAttributes(const fs::path& p) {
  char buf[64];
  // One byte is held back for the terminator. A missing attribute or an error makes n equal -1.
  ssize_t n = ::getxattr(p.c_str(), "user.DOSATTRIB", buf, sizeof buf - 1);
  // Two bytes or fewer cannot hold "0x" and a digit.
  if (n <= 2) return 0;
  buf[n] = '\0';
  if (buf[0] != '0' || (buf[1] != 'x' && buf[1] != 'X')) return 0;
  // strtoul stops at the first character that is not hexadecimal, so any trailing bytes are
  // ignored.
  return static_cast<unsigned>(std::strtoul(buf + 2, nullptr, 16));
}

bool hiddenByName(const QString& name) {
  return name.startsWith(u'.') && name != u"." && name != u"..";
}

// Attribute bits of an existing entry at `p` named `name`.
unsigned attributesOf(const fs::path& p, const QString& name, bool isRoot) {
  struct stat st;
  unsigned attrs = 0;
  // An entry that stat cannot reach, such as a dangling link, has no attributes at all.
  if (::stat(p.c_str(), &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) {
    attrs |= kAttrDirectory;
  } else {
    attrs |= kAttrArchive;
  }
  // Read-only comes from the owner's write bit, so even a drive root can be read-only.
  if (!(st.st_mode & S_IWUSR)) attrs |= kAttrReadOnly;
  // Drive roots get neither stored nor dot-name attributes.
  if (isRoot) return attrs;
  // Only read-only, hidden and system are taken from the stored bits. Directory and archive always
  // come from stat.
  attrs |= storedDosAttributes(p) & (kAttrReadOnly | kAttrHidden | kAttrSystem);
  if (hiddenByName(name)) attrs |= kAttrHidden;
  return attrs;
}

bool allowedBy(unsigned entryAttrs, unsigned wanted) {
  // Plain files always pass. Directories, hidden and system entries each need their bit in wanted,
  // so asking for kAttrDirectory alone still lists plain files.
  if ((entryAttrs & kAttrDirectory) && !(wanted & kAttrDirectory)) return false;
  if ((entryAttrs & kAttrHidden) && !(wanted & kAttrHidden)) return false;
  if ((entryAttrs & kAttrSystem) && !(wanted & kAttrSystem)) return false;
  return true;
}

// The host entry in `dir` whose name equals `name` ignoring letter case,
// an exact match first; empty when there is none.
QString matchEntry(const fs::path& dir, const QString& name) {
  // An exact host name wins without reading the folder.
  if (entryExists(dir / hostPath(name))) return name;
  std::error_code ec;
  QStringList found;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    QString entry = fromHost(it->path().filename());
    if (entry.compare(name, Qt::CaseInsensitive) == 0) found.append(entry);
  }
  if (found.isEmpty()) return {};
  // Several host names can differ only in letter case. Sorting in QString order picks the same one
  // every time.
  std::sort(found.begin(), found.end());
  return found.first();
}

bool lessIgnoringCase(const QString& a, const QString& b) {
  int c = a.compare(b, Qt::CaseInsensitive);
  // Orders case-insensitively and breaks ties with the exact comparison, so "a" and "A" always
  // sort the same way.
  return c != 0 ? c < 0 : a < b;
}

fs::path linkTarget(const fs::path& link) {
  std::error_code ec;
  fs::path target = fs::read_symlink(link, ec);
  if (ec) return link;  // a plain folder stands for itself
  // A relative target is read from the link's own folder, so "../drive_c" inside dosdevices leads
  // to the prefix's drive_c.
  if (target.is_relative()) target = link.parent_path() / target;
  return target.lexically_normal();
}

}  // namespace

namespace {

// The process's file creation mask (read by setting it back at once).
mode_t currentUmask() {
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

}  // namespace

bool isReadOnlyOnHost(const fs::path& hostPath) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0) return false;
  // A path is read-only by the owner's write bit or by the stored DOS bit. A path that stat cannot
  // reach is not read-only.
  return !(st.st_mode & S_IWUSR) || (storedDosAttributes(hostPath) & kAttrReadOnly);
}

// ---- Construction -----------------------------------------------------------

namespace {

// A folder that holds nothing (read through a link to it). False when it
// cannot be read: such a folder is left alone.
bool isEmptyFolder(const fs::path& p) {
  std::error_code ec;
  fs::directory_iterator it(p, ec);
  return !ec && it == fs::directory_iterator();
}

// The minimal layout made inside the empty folder `prefix`, which keeps its
// own owner and mode. drive_c/windows first, then dosdevices, made aside
// and renamed into place: a folder with its drives is complete. 0, or the
// errno of the step that failed (what was made is removed again).
int makeLayoutInside(const fs::path& prefix) {
  std::error_code ec;
  const fs::path driveC = prefix / "drive_c";
  // Remembered so that cleanup after a failure removes drive_c only if this call made it.
  const bool hadDriveC = entryExists(driveC);
  fs::create_directories(driveC / "windows", ec);
  if (ec) return ec.value();
  // mkdtemp rewrites the six X's in place, so the string must stay writable and alive while it is
  // used.
  std::string model = (prefix / ".dosdevices.XXXXXX");
  int err = 0;
  if (!::mkdtemp(model.data())) {
    err = errno;
  } else {
    const fs::path draft(model);
    (void)::chmod(draft.c_str(), 0777 & ~currentUmask());
    fs::create_directory_symlink("../drive_c", draft / "c:", ec);
    if (!ec) fs::create_directory_symlink("/", draft / "z:", ec);
    err = ec.value();
    // The rename fails when a dosdevices folder with contents is already in place.
    if (!ec && ::rename(draft.c_str(), (prefix / "dosdevices").c_str()) != 0) err = errno;
    if (err != 0) fs::remove_all(draft, ec);
    // dosdevices made meanwhile by another start: that one completes the layout
    if (err != 0 && isDirectory(prefix / "dosdevices")) return 0;
  }
  if (err != 0 && !hadDriveC) {
    // fs::remove removes only empty folders, so anything put inside them meanwhile is kept.
    fs::remove(driveC / "windows", ec);
    fs::remove(driveC, ec);
  }
  return err;
}

}  // namespace

std::optional<PrefixError> WinFs::preparePrefix(const fs::path& prefix) {
  std::error_code ec;
  const auto failed = [&prefix](int err) {
    return PrefixError{PrefixError::Kind::kCannotCreate, prefix, err};
  };
  if (entryExists(prefix)) {
    // isDirectory follows links, so a file, or a link to a file, cannot be a prefix.
    if (!isDirectory(prefix)) return PrefixError{PrefixError::Kind::kNotADirectory, prefix, ENOTDIR};
    // An empty folder is made a prefix, as Wine makes one there; a folder
    // with anything in it is a prefix already, or someone else's: left alone.
    if (!isEmptyFolder(prefix)) return std::nullopt;
    if (int err = makeLayoutInside(prefix)) return failed(err);
    return std::nullopt;
  }
  // The layout is made beside its place and renamed there: a prefix is never
  // seen half made, and of starts racing to make it the first one wins.
  fs::create_directories(prefix.parent_path(), ec);
  if (ec) return failed(ec.value());
  // The draft is a hidden sibling of the prefix. A prefix named ".wine" gets a draft named
  // "..wine.XXXXXX" in the same parent.
  std::string model = (prefix.parent_path() / ("." + prefix.filename().string() + ".XXXXXX"));
  if (!::mkdtemp(model.data())) return failed(errno);
  const fs::path draft(model);
  (void)::chmod(draft.c_str(), 0777 & ~currentUmask());
  fs::create_directories(draft / "drive_c" / "windows", ec);
  if (!ec) fs::create_directory(draft / "dosdevices", ec);
  // The c: link is relative to dosdevices, so it still resolves if the whole prefix is moved. The
  // z: link points at the host root.
  if (!ec) fs::create_directory_symlink("../drive_c", draft / "dosdevices" / "c:", ec);
  if (!ec) fs::create_directory_symlink("/", draft / "dosdevices" / "z:", ec);
  int err = ec.value();
  // The rename fails when a non-empty prefix is already there. The draft is then discarded and the
  // existing prefix stays.
  if (!ec && ::rename(draft.c_str(), prefix.c_str()) != 0) err = errno;
  if (err == 0) return std::nullopt;
  fs::remove_all(draft, ec);
  if (isDirectory(prefix)) return std::nullopt;  // made meanwhile by another start
  return failed(err);
}

std::optional<PrefixError> WinFs::prepareDefaultPrefix(fs::path* prefix) {
  *prefix = defaultPrefix();
  // With neither WINEPREFIX nor HOME set there is nowhere to put a prefix, and no system error
  // applies.
  if (prefix->empty()) return PrefixError{PrefixError::Kind::kNoHome, {}, 0};
  std::error_code ec;
  if (prefix->is_relative()) *prefix = fs::absolute(*prefix, ec);
  return preparePrefix(*prefix);
}

WinFs::WinFs(fs::path prefix) : prefix_(std::move(prefix)) {
  std::error_code ec;
  if (prefix_.is_relative()) prefix_ = fs::absolute(prefix_, ec);
  // A prefix that cannot be prepared does not stop construction. The failure is kept in
  // layoutStatus_, as a system error when an errno is known.
  if (std::optional<PrefixError> problem = preparePrefix(prefix_)) {
    const std::string message = "No se puede usar el prefijo " + prefix_.string();
    layoutStatus_ = problem->systemError != 0
                        ? Error::system(problem->systemError, FileOperation::kFolder, message)
                        : Error::runtime(kErrPathFileAccess, message);
  }

  // Start where the process is.
  QString here = toWindows(fs::current_path(ec));
  // A working directory that no drive contains gives an empty path here.
  Result<Parsed> parsed =
      here.isEmpty() ? Result<Parsed>(Error::runtime(kErrPathNotFound)) : parse(here);
  if (parsed.ok()) {
    currentDrive_ = parsed->drive;
    currentDirs_[currentDrive_] = parsed->parts;
  } else {
    // The fallback is drive C at its root, and the process is moved there.
    currentDrive_ = u'C';
    (void)syncProcessDirectory();
  }
}

fs::path WinFs::defaultPrefix() {
  // A set, non-empty WINEPREFIX wins over HOME/.wine. An empty one is ignored.
  const char* env = std::getenv("WINEPREFIX");
  if (env && *env) return fs::path(env);
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  return fs::path(home) / ".wine";
}

// ---- Drives and paths -------------------------------------------------------

QList<QChar> WinFs::drives() const {
  QList<QChar> letters;
  std::error_code ec;
  for (auto it = fs::directory_iterator(prefix_ / "dosdevices", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    QString name = fromHost(it->path().filename());
    // Only two-character names made of an ASCII letter and a colon are drives. The lower- and
    // upper-case links of one letter count once.
    if (name.size() == 2 && name[1] == u':' && name[0].isLetter() && name[0].unicode() < 128) {
      QChar letter = name[0].toUpper();
      if (!letters.contains(letter)) letters.append(letter);
    }
  }
  // QChar order puts the letters in alphabetical order, for example C before Z.
  std::sort(letters.begin(), letters.end());
  return letters;
}

Result<fs::path> WinFs::driveRoot(QChar letter) const {
  if (!letter.isLetter() || letter.unicode() >= 128) return Error::runtime(kErrDeviceUnavailable);
  fs::path devices = prefix_ / "dosdevices";
  // Lower case is tried first, then upper. The first link that exists decides, so a broken "c:"
  // link is not rescued by a "C:" one.
  for (QChar c : {letter.toLower(), letter.toUpper()}) {
    fs::path link = devices / (QString(c) + u':').toStdString();
    if (!entryExists(link)) continue;
    fs::path target = linkTarget(link);
    if (!isDirectory(target)) return Error::runtime(kErrDeviceUnavailable);
    return target;
  }
  return Error::runtime(kErrDeviceUnavailable);
}

Result<WinFs::Parsed> WinFs::parse(const QString& input) const {
  QString s = input;
  s.replace(u'/', u'\\');
  // Blank input and UNC paths starting with two backslashes are refused.
  if (s.trimmed().isEmpty() || s.startsWith(u"\\\\")) return Error::runtime(kErrBadFileName);
  Parsed p;
  QString rest = s;
  bool rooted = false;
  if (s.size() >= 2 && s[1] == u':') {
    if (!s[0].isLetter() || s[0].unicode() >= 128) return Error::runtime(kErrBadFileName);
    p.drive = s[0].toUpper();
    rest = s.mid(2);
  } else {
    // A path without a letter is on the current drive.
    p.drive = currentDrive_;
  }
  if (rest.startsWith(u'\\')) rooted = true;
  // A path that does not start with a backslash continues from that drive's current directory. If
  // C's current directory is KOV, "C:DATOS" gives C:\KOV\DATOS.
  if (!rooted) p.parts = currentDirs_.value(p.drive);
  for (const QString& raw : rest.split(u'\\', Qt::SkipEmptyParts)) {
    QString part = trimComponent(raw);
    if (part.isEmpty() || part == u".") continue;
    if (part == u"..") {
      // ".." at the root stays at the root, so "C:\..\X" is "C:\X".
      if (!p.parts.isEmpty()) p.parts.removeLast();
      continue;
    }
    // The check runs after trimming, so "DATOS." passes but "A*B" fails.
    if (hasInvalidChar(part)) return Error::runtime(kErrBadFileName);
    p.parts.append(part);
  }
  return p;
}

QString WinFs::format(const Parsed& p) {
  // A root has no parts and formats as "C:\".
  return QString(p.drive) + QStringLiteral(":\\") + p.parts.join(u'\\');
}

Result<QString> WinFs::fullPath(const QString& path) const {
  Result<Parsed> p = parse(path);
  if (!p.ok()) return p.error();
  return format(*p);
}

Result<fs::path> WinFs::hostOf(const Parsed& p) const {
  Result<fs::path> root = driveRoot(p.drive);
  if (!root.ok()) return root.error();
  fs::path host = *root;
  // Each component is matched case-insensitively while the folder so far exists. From the first
  // miss on, the rest keeps its given spelling, so a path to a file not yet made still resolves.
  bool resolving = true;
  for (const QString& part : p.parts) {
    QString name = part;
    if (resolving) {
      if (!isDirectory(host)) {
        resolving = false;
      } else {
        QString found = matchEntry(host, part);
        if (found.isEmpty())
          resolving = false;
        else
          name = found;
      }
    }
    host /= hostPath(name);
  }
  return host;
}

Result<fs::path> WinFs::toHost(const QString& windowsPath) const {
  Result<Parsed> p = parse(windowsPath);
  if (!p.ok()) return p.error();
  return hostOf(*p);
}

Result<QString> WinFs::actualPath(const QString& path) const {
  Result<Parsed> p = parse(path);
  if (!p.ok()) return p.error();
  Result<fs::path> root = driveRoot(p->drive);
  if (!root.ok()) return root.error();
  Parsed spelt = *p;
  fs::path host = *root;
  for (QString& part : spelt.parts) {
    QString found = isDirectory(host) ? matchEntry(host, part) : QString();
    // Unlike hostOf, this requires every component to exist. The answer carries each name as it is
    // spelt on the host, so "c:\kov\datos" may become "C:\KOV\Datos".
    if (found.isEmpty()) return Error::runtime(kErrFileNotFound);
    part = found;
    host /= hostPath(found);
  }
  return format(spelt);
}

QString WinFs::volumeLabel(QChar letter) const {
  Result<fs::path> root = driveRoot(letter);
  if (!root.ok()) return {};
  QFile file(fromHost(*root / ".windows-label"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Only the first line is read, with a length limit, and surrounding whitespace and the line end
  // are trimmed.
  const QByteArray line = file.readLine(256);
  return QString::fromUtf8(line).trimmed();
}

QString WinFs::toWindows(const fs::path& hostPathIn) const {
  std::error_code ec;
  // weakly_canonical resolves links in the part of the path that exists and keeps any missing tail
  // as given.
  fs::path target = fs::weakly_canonical(fs::absolute(hostPathIn, ec), ec);
  if (ec) return {};
  QChar best;
  std::size_t bestDepth = 0;
  fs::path bestRest;
  for (QChar letter : drives()) {
    Result<fs::path> root = driveRoot(letter);
    if (!root.ok()) continue;
    // Each root is canonicalised as well, so both sides of the comparison are free of links.
    fs::path canon = fs::canonical(*root, ec);
    if (ec) continue;
    // component-wise prefix test
    auto ri = canon.begin();
    auto ti = target.begin();
    std::size_t depth = 0;
    for (; ri != canon.end() && ti != target.end() && *ri == *ti; ++ri, ++ti) ++depth;
    // The root must match the target component by component from the start. Only a trailing empty
    // component of the root may go unmatched.
    if (ri != canon.end() && !ri->empty()) continue;
    // The deepest root wins. With z: at "/" and c: at the prefix's drive_c, a file under drive_c
    // maps to C: and not Z:. On equal depth the earlier letter keeps its place.
    if (best.isNull() || depth > bestDepth) {
      best = letter;
      bestDepth = depth;
      fs::path rest;
      for (; ti != target.end(); ++ti) {
        // Empty components, such as one left by a trailing separator, are dropped.
        if (!ti->empty()) rest /= *ti;
      }
      bestRest = rest;
    }
  }
  if (best.isNull()) return {};
  QStringList parts;
  for (const fs::path& part : bestRest) parts.append(fromHost(part));
  return QString(best) + QStringLiteral(":\\") + parts.join(u'\\');
}

// ---- Current drive and directory -------------------------------------------

QString WinFs::currentDirectory(QChar letter) const {
  // A drive with no recorded directory is at its root.
  Parsed p{letter.toUpper(), currentDirs_.value(letter.toUpper())};
  return format(p);
}

fs::path WinFs::currentHostDirectory() const {
  Result<fs::path> host = hostOf(Parsed{currentDrive_, currentDirs_.value(currentDrive_)});
  // Answers an empty host path when the current drive has no usable root.
  return host.ok() ? *host : fs::path();
}

Status WinFs::syncProcessDirectory() const {
  Result<fs::path> host = hostOf(Parsed{currentDrive_, currentDirs_.value(currentDrive_)});
  if (!host.ok()) return host.error();
  if (::chdir(host->c_str()) != 0) return Error::system(errno, FileOperation::kPath);
  return Status::OK();
}

Status WinFs::changeDrive(const QString& path) {
  if (path.isEmpty()) return Status::OK();  // ChDrive "" changes nothing
  // Only the first character counts, so "D:\X" switches to drive D but not to its folder X.
  QChar letter = path[0].toUpper();
  Result<fs::path> root = driveRoot(letter);
  if (!root.ok()) return root.error();
  QChar previous = currentDrive_;
  currentDrive_ = letter;
  Result<fs::path> host = hostOf(Parsed{letter, currentDirs_.value(letter)});
  // A remembered folder that no longer exists is forgotten, so the drive reopens at its root.
  if (!host.ok() || !isDirectory(*host))
    currentDirs_.remove(letter);  // its folder is gone: the root
  Status synced = syncProcessDirectory();
  // On failure the previous drive is restored and the process moved back. The remembered directory
  // dropped above stays dropped.
  if (!synced.ok()) {
    currentDrive_ = previous;
    (void)syncProcessDirectory();
    return Error::runtime(kErrDeviceUnavailable);
  }
  return Status::OK();
}

Status WinFs::changeDirectory(const QString& path) {
  Result<Parsed> p = parse(path);
  if (!p.ok()) return p.error();
  Result<fs::path> host = hostOf(*p);
  if (!host.ok()) return host.error();
  if (!isDirectory(*host)) return Error::runtime(kErrPathNotFound);
  // The process's working directory moves only for the current drive. Any other drive just
  // remembers the folder for a later changeDrive.
  if (p->drive == currentDrive_ && ::chdir(host->c_str()) != 0) {
    return Error::system(errno, FileOperation::kPath);
  }
  // An empty parts list is stored as no entry, which currentDirectory also reads as the root.
  if (p->parts.isEmpty())
    currentDirs_.remove(p->drive);
  else
    currentDirs_[p->drive] = p->parts;
  return Status::OK();
}

// ---- Files and directories -------------------------------------------------

Status WinFs::makeDirectory(const QString& path) const {
  Result<fs::path> host = toHost(path);
  if (!host.ok()) return host.error();
  // An existing entry of any kind, a dangling link included, blocks the new folder.
  if (entryExists(*host)) return Error::runtime(kErrPathFileAccess);
  // The mode 0777 is reduced by the process umask.
  if (::mkdir(host->c_str(), 0777) != 0) {
    return Error::system(errno, FileOperation::kFolder);
  }
  return Status::OK();
}

Status WinFs::removeDirectory(const QString& path) const {
  Result<Parsed> p = parse(path);
  if (!p.ok()) return p.error();
  if (p->parts.isEmpty()) return Error::runtime(kErrPathFileAccess);  // a drive root
  Result<fs::path> host = hostOf(*p);
  if (!host.ok()) return host.error();
  if (!isDirectory(*host)) return Error::runtime(kErrPathNotFound);
  if (::rmdir(host->c_str()) != 0) return Error::system(errno, FileOperation::kFolder);
  return Status::OK();
}

Status WinFs::removeFile(const QString& path) const {
  // Splits at the last separator of either kind. With no separator, "C:X" splits after the colon.
  qsizetype cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
  if (cut < 0 && path.size() >= 2 && path[1] == u':') cut = 1;
  QString folder = path.left(cut + 1);
  QString name = path.mid(cut + 1);
  if (name.isEmpty()) return Error::runtime(kErrFileNotFound);
  if (!isWildcardPattern(name)) {
    Result<fs::path> host = toHost(path);
    if (!host.ok()) return host.error();
    std::error_code ec;
    // Links are followed, and only regular files can be removed. A folder or a missing name gives
    // file-not-found.
    if (!fs::is_regular_file(*host, ec)) return Error::runtime(kErrFileNotFound);
    // Windows refuses to delete a read-only file.
    if (attributesOf(*host, name, false) & kAttrReadOnly) return Error::runtime(kErrPathFileAccess);
    if (::unlink(host->c_str()) != 0) return Error::system(errno, FileOperation::kFile);
    return Status::OK();
  }
  // The wildcard case deletes what list() answers for kAttrNormal. It stops at the first read-only
  // or failing entry, and names deleted before that stay deleted.
  Result<QStringList> names = list(path, kAttrNormal);
  if (!names.ok()) return names.error();
  if (names->isEmpty()) return Error::runtime(kErrFileNotFound);
  // With no folder part, the names are under the current directory.
  Result<fs::path> dirHost = toHost(folder.isEmpty() ? QStringLiteral(".") : folder);
  if (!dirHost.ok()) return dirHost.error();
  for (const QString& n : *names) {
    fs::path f = *dirHost / hostPath(n);
    if (attributesOf(f, n, false) & kAttrReadOnly) return Error::runtime(kErrPathFileAccess);
    if (::unlink(f.c_str()) != 0) return Error::system(errno, FileOperation::kFile);
  }
  return Status::OK();
}

Status WinFs::copyFile(const QString& from, const QString& to) const {
  Result<fs::path> src = toHost(from);
  if (!src.ok()) return src.error();
  std::error_code ec;
  if (!fs::is_regular_file(*src, ec)) return Error::runtime(kErrFileNotFound);
  Result<fs::path> dst = toHost(to);
  if (!dst.ok()) return dst.error();
  // The target's folder must exist, and a target that is itself a folder is refused.
  if (!isDirectory(dst->parent_path())) return Error::runtime(kErrPathNotFound);
  if (isDirectory(*dst)) return Error::runtime(kErrPathFileAccess);
  // Copying a file onto itself, by any path or link, is refused before any temporary copy is made.
  if (fs::exists(*dst, ec) && fs::equivalent(*src, *dst, ec))
    return Error::runtime(kErrPermissionDenied);
  // Copy into a sibling, then rename, so that a failed copy leaves the target as it was.
  fs::path temp = dst->parent_path() / (".kovcopy-" + dst->filename().string());
  fs::copy_file(*src, temp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temp, *dst, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(temp, ignore);
    return Error::system(ec.value(), FileOperation::kPath);
  }
  return Status::OK();
}

Status WinFs::rename(const QString& from, const QString& to) const {
  Result<fs::path> src = toHost(from);
  if (!src.ok()) return src.error();
  if (!entryExists(*src)) return Error::runtime(kErrFileNotFound);
  Result<Parsed> dstParsed = parse(to);
  if (!dstParsed.ok()) return dstParsed.error();
  Result<fs::path> dst = hostOf(*dstParsed);
  if (!dst.ok()) return dst.error();
  std::error_code ec;
  if (entryExists(*dst)) {
    // A different existing entry is never replaced.
    if (!fs::equivalent(*src, *dst, ec)) return Error::runtime(kErrFileExists);
    // the same entry under another letter case: take the new spelling
    dst = dst->parent_path() / hostPath(dstParsed->parts.value(dstParsed->parts.size() - 1));
  }
  if (!isDirectory(dst->parent_path())) return Error::runtime(kErrPathNotFound);
  if (::rename(src->c_str(), dst->c_str()) != 0) {
    int err = errno;
    // rename fails with EXDEV across file systems. A regular file is then copied and the source
    // removed. A folder is not moved.
    if (err == EXDEV && fs::is_regular_file(*src, ec)) {
      fs::copy_file(*src, *dst, ec);
      if (ec) return Error::system(ec.value(), FileOperation::kPath);
      fs::remove(*src, ec);
      // If removing the source fails, the copy stays and the error is reported.
      return ec ? Error::system(ec.value(), FileOperation::kFile) : Status::OK();
    }
    return Error::system(err, FileOperation::kFile);
  }
  return Status::OK();
}

Result<qint64> WinFs::fileSize(const QString& path) const {
  Result<fs::path> host = toHost(path);
  if (!host.ok()) return host.error();
  std::error_code ec;
  if (!fs::is_regular_file(*host, ec)) return Error::runtime(kErrFileNotFound);
  auto size = fs::file_size(*host, ec);
  if (ec) return Error::system(ec.value(), FileOperation::kFile);
  return static_cast<qint64>(size);
}

Result<unsigned> WinFs::attributes(const QString& path) const {
  Result<Parsed> p = parse(path);
  if (!p.ok()) return p.error();
  Result<fs::path> host = hostOf(*p);
  if (!host.ok()) return host.error();
  std::error_code ec;
  if (!fs::exists(*host, ec)) return Error::runtime(kErrFileNotFound);
  // The name feeds the hidden-by-dot rule. Roots have no name.
  QString name = p->parts.isEmpty() ? QString() : fromHost(host->filename());
  return attributesOf(*host, name, p->parts.isEmpty());
}

Result<QStringList> WinFs::list(const QString& patternIn, unsigned wanted) const {
  QString pattern = patternIn;
  pattern.replace(u'/', u'\\');
  qsizetype cut = pattern.lastIndexOf(u'\\');
  if (cut < 0 && pattern.size() >= 2 && pattern[1] == u':') cut = 1;
  QString folder = pattern.left(cut + 1);
  QString name = pattern.mid(cut + 1);
  // A folder with no name part, such as "C:\KOV\", lists everything in it.
  if (name.isEmpty()) name = QStringLiteral("*");
  if (folder.isEmpty()) folder = QStringLiteral(".");
  if (folder.size() == 2 && folder[1] == u':') folder += u'.';  // "C:" is C's current directory
  // Wildcards are allowed only here in the last component. The rest of the name is checked as a
  // plain name.
  if (hasInvalidChar(QString(name).remove(u'*').remove(u'?'))) return Error::runtime(kErrBadFileName);

  Result<Parsed> dirParsed = parse(folder);
  if (!dirParsed.ok()) return dirParsed.error();
  Result<fs::path> dirHost = hostOf(*dirParsed);
  if (!dirHost.ok()) return dirHost.error();
  QStringList out;
  // A missing folder gives an empty list, not an error.
  if (!isDirectory(*dirHost)) return out;
  bool isRoot = dirParsed->parts.isEmpty();

  if (!isWildcardPattern(name)) {
    QString trimmed = trimComponent(name);
    // At a root, "." and ".." are not listed. Elsewhere they are answered only when directories
    // are wanted.
    if ((trimmed == u"." || trimmed == u"..") && !isRoot) {
      if (wanted & kAttrDirectory) out.append(trimmed);
      return out;
    }
    // A plain name answers at most one entry, in its host spelling.
    QString found = matchEntry(*dirHost, trimmed);
    if (found.isEmpty()) return out;
    if (allowedBy(attributesOf(*dirHost / hostPath(found), found, false), wanted))
      out.append(found);
    return out;
  }

  // Dot entries come first, and only outside roots when the pattern matches them, so "*" gives
  // both.
  if (!isRoot && (wanted & kAttrDirectory)) {
    for (QString dot : {QStringLiteral("."), QStringLiteral("..")}) {
      if (wildcardMatch(name, dot)) out.append(dot);
    }
  }
  QStringList entries;
  std::error_code ec;
  for (auto it = fs::directory_iterator(*dirHost, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    entries.append(fromHost(it->path().filename()));
  }
  // A read error partway through fails the whole listing.
  if (ec) return Error::system(ec.value(), FileOperation::kPath);
  // Sorting case-insensitively makes the order independent of the host's directory order.
  std::sort(entries.begin(), entries.end(), lessIgnoringCase);
  for (const QString& entry : entries) {
    if (!wildcardMatch(name, entry)) continue;
    if (allowedBy(attributesOf(*dirHost / hostPath(entry), entry, false), wanted))
      out.append(entry);
  }
  return out;
}

Result<QString> WinFs::dir(const QString& pattern, unsigned wanted) const {
  Result<QStringList> names = list(pattern, wanted);
  if (!names.ok()) return names.error();
  // Answers only the first match: dot entries first, then the sorted names.
  return names->isEmpty() ? QString() : names->first();
}

bool WinFs::fileExists(const QString& path) const {
  Result<unsigned> attrs = attributes(path);
  // Only an entry with none of the directory, hidden or system bits counts as a file. A name
  // starting with a dot is hidden, so ".profile" is not a file here.
  return attrs.ok() && !(*attrs & (kAttrDirectory | kAttrHidden | kAttrSystem));
}

bool WinFs::directoryExists(const QString& path) const {
  Result<unsigned> attrs = attributes(path);
  return attrs.ok() && (*attrs & kAttrDirectory);
}

// ---- Program locations -----------------------------------------------------

namespace {
fs::path executablePath() {
  // Uses Qt's path when an application object exists, else the kernel's link for this process.
  if (QCoreApplication::instance()) return hostPath(QCoreApplication::applicationFilePath());
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec);
}
}  // namespace

QString WinFs::applicationDirectory() const {
  QString dir = toWindows(executablePath().parent_path());
  // A trailing backslash is dropped except at a root, so "C:\" stays as it is.
  if (dir.size() > 3 && dir.endsWith(u'\\')) dir.chop(1);
  return dir;
}

fs::path WinFs::applicationHostDirectory() { return executablePath().parent_path(); }

QString WinFs::applicationExeName() {
  QString name = fromHost(executablePath().filename());
  // Only a trailing ".exe", in any letter case, is stripped.
  if (name.endsWith(u".exe", Qt::CaseInsensitive)) name.chop(4);
  return name;
}

}  // namespace kov
