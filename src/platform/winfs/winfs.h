// The Windows namespace of the program: drive letters, Windows paths and the
// current drive and directory, laid over a Wine-style prefix. Drive X: is the
// target of the link <prefix>/dosdevices/x:; every path component matches
// case-insensitively. Failures carry the runtime error number the windows
// test and its Spanish description (Error::runtimeError(), Error::message()).
#pragma once

#include <QChar>
#include <QMap>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>

#include "platform/status.h"

namespace kov {

// DOS attribute bits, as in the attribute sets of Dir and GetAttr.
enum FileAttribute : unsigned {
  kAttrNormal = 0,
  kAttrReadOnly = 1,
  kAttrHidden = 2,
  kAttrSystem = 4,
  kAttrVolume = 8,
  kAttrDirectory = 16,
  kAttrArchive = 32,
};

// Why a Wine-style prefix cannot be used.
struct PrefixError {
  enum class Kind {
    kNoHome,         // neither WINEPREFIX nor HOME says where it lies
    kNotADirectory,  // its name exists and is not a folder
    kCannotCreate,   // it was missing and its minimal layout could not be made
  };
  Kind kind;
  std::filesystem::path prefix;  // empty for kNoHome
  int systemError = 0;           // errno of the step that failed, when one did
};

// Whether the host file `hostPath` has the DOS read-only attribute: no write
// permission for its owner, or the bit stored with its DOS attributes.
bool isReadOnlyOnHost(const std::filesystem::path& hostPath);

// The calls that change the file system or the current directory are
// virtual so that another namespace can stand in for them.
class WinFs {
 public:
  // Works over `prefix`, prepared as preparePrefix() does.
  // The current drive and directory start at the process's working directory
  // as a Windows path (C:\ when no drive covers it).
  explicit WinFs(std::filesystem::path prefix);
  virtual ~WinFs() = default;
  WinFs(const WinFs&) = delete;
  WinFs& operator=(const WinFs&) = delete;

  // WINEPREFIX when set and not empty, else .wine in HOME; empty when
  // neither is set (a prefix is never placed at the root of the file system).
  static std::filesystem::path defaultPrefix();
  // Makes `prefix` ready: when nothing exists at its name, or an empty
  // folder does (a link to one included), creates the minimal layout
  // (drive_c/windows, dosdevices/c: -> ../drive_c, dosdevices/z: -> /). A
  // folder with anything in it is a prefix that exists and is never
  // changed, whatever it lacks. Nothing, or why it cannot be used.
  static std::optional<PrefixError> preparePrefix(const std::filesystem::path& prefix);
  // defaultPrefix() prepared: the prefix of the program, or why there is none.
  static std::optional<PrefixError> prepareDefaultPrefix(std::filesystem::path* prefix);

  std::filesystem::path prefix() const { return prefix_; }
  // Ok, or why the prefix cannot be used (see preparePrefix()).
  Status layoutStatus() const { return layoutStatus_; }

  // ---- Drives and path mapping -------------------------------------------

  // Upper-case letters of the drives the prefix defines, in order.
  QList<QChar> drives() const;
  // Host folder of drive `letter` (any case); 68 when there is no such drive.
  Result<std::filesystem::path> driveRoot(QChar letter) const;

  // The absolute Windows path of `path` (absolute, drive-relative "C:X",
  // rooted "\X", or relative to the current directory), with "." and ".."
  // resolved and "/" read as "\". No trailing backslash except at a drive
  // root ("C:\"). Errors: 52 for an empty or malformed path.
  Result<QString> fullPath(const QString& path) const;

  // The host path for a Windows path. Components that exist are matched
  // case-insensitively (an exact match first); missing ones are kept as
  // given. Errors: 68 when the drive does not exist, 52 malformed.
  Result<std::filesystem::path> toHost(const QString& windowsPath) const;

  // The full path of an existing entry with each component spelt as it is
  // on disk ("c:\\kov" gives "C:\\KOV" for a folder named KOV). 53 when it
  // does not exist, 68 for a missing drive, 52 malformed.
  Result<QString> actualPath(const QString& path) const;
  // The volume label of drive `letter` as Wine keeps it: the first line of
  // the file .windows-label at the drive's root, without surrounding spaces;
  // empty when there is none or the drive is unavailable.
  QString volumeLabel(QChar letter) const;

  // The Windows path of a host path, through the drive whose target is its
  // longest prefix ("/home/ana/x" is "Z:\home\ana\x"); empty when no drive
  // covers it.
  QString toWindows(const std::filesystem::path& hostPath) const;

  // ---- Current drive and directory ---------------------------------------

  QChar currentDrive() const { return currentDrive_; }
  // The current directory of the current drive, e.g. "C:\KOV" or "C:\".
  QString currentDirectory() const { return currentDirectory(currentDrive_); }
  // The current directory of drive `letter` (its root until changed).
  QString currentDirectory(QChar letter) const;
  // Host path of currentDirectory(); the process's working directory is kept there.
  std::filesystem::path currentHostDirectory() const;

  // ChDrive: makes the drive of the first letter of `path` current and moves
  // the process into that drive's current directory. 68 when the drive does
  // not exist or its current directory is gone; 5 for an empty text.
  virtual Status changeDrive(const QString& path);
  // ChDir: sets the current directory of the drive named in `path` (the
  // current drive when none is named) without changing the current drive.
  // 76 when it is not an existing directory; 68 for a missing drive.
  virtual Status changeDirectory(const QString& path);

  // ---- Files and directories ---------------------------------------------

  // MkDir: 75 when the name exists (directory or file) or may not be
  // written, 76 when the parent is missing.
  virtual Status makeDirectory(const QString& path) const;
  // RmDir: 76 when missing, 75 when not empty or not a directory.
  virtual Status removeDirectory(const QString& path) const;
  // Kill: deletes the files matching `path` (wildcards allowed in the last
  // component); 53 when none matches, 70 when one may not be deleted.
  virtual Status removeFile(const QString& path) const;
  // FileCopy: copies a file, replacing `to`. 53 source missing, 76 target
  // folder missing, 70 not writable.
  virtual Status copyFile(const QString& from, const QString& to) const;
  // Name ... As ...: renames or moves a file or directory. 53 source
  // missing, 58 target exists, 76 target folder missing.
  virtual Status rename(const QString& from, const QString& to) const;
  // FileLen: size in bytes; 53 when there is no such file.
  Result<qint64> fileSize(const QString& path) const;
  // GetAttr: the DOS attribute bits; 53 when the path does not exist.
  Result<unsigned> attributes(const QString& path) const;

  // Dir: the first name matching `pattern` (a path whose last component may
  // hold * and ?; a trailing "\" means every entry of that folder) among
  // entries allowed by `attributes`: plain files always, directories with
  // kAttrDirectory, hidden and system entries only with kAttrHidden /
  // kAttrSystem. Directories other than a drive root list "." and ".."
  // first, as Windows does. Empty text when nothing matches or the folder
  // does not exist; 68 for a missing drive, 52 for a malformed pattern.
  Result<QString> dir(const QString& pattern, unsigned attributes = kAttrNormal) const;
  // Every name Dir would return for `pattern`, in the same order.
  Result<QStringList> list(const QString& pattern, unsigned attributes = kAttrNormal) const;

  // An existing ordinary file (not a directory, not hidden, not system).
  bool fileExists(const QString& path) const;
  // An existing directory.
  bool directoryExists(const QString& path) const;

  // ---- Program locations -------------------------------------------------

  // The Windows directory, "C:\WINDOWS".
  static QString windowsDirectory() { return QStringLiteral("C:\\WINDOWS"); }
  // The running executable's directory as a Windows path, without a trailing
  // backslash except at a drive root (App.Path).
  QString applicationDirectory() const;
  // The running executable's file name without extension (App.EXEName).
  static QString applicationExeName();
  // The running executable's folder on the host; applicationDirectory() is
  // empty when no drive of the prefix covers it.
  static std::filesystem::path applicationHostDirectory();

 private:
  struct Parsed {
    QChar drive;        // upper case
    QStringList parts;  // components below the root, "." and ".." resolved
  };
  Result<Parsed> parse(const QString& path) const;
  Result<std::filesystem::path> hostOf(const Parsed& p) const;
  static QString format(const Parsed& p);
  Status syncProcessDirectory() const;

  std::filesystem::path prefix_;
  Status layoutStatus_;
  QChar currentDrive_ = u'C';
  QMap<QChar, QStringList> currentDirs_;  // drive -> components below its root; absent = root
};

}  // namespace kov
