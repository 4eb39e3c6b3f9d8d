// The settings file service: GetPrivateProfileString and
// WritePrivateProfileString as Wine implements them (the recorded cases that
// tests/platform/profile replays are its contract). A bare file name lies in
// the Windows directory, C:\WINDOWS (host <prefix>/drive_c/windows), and
// names match case-insensitively. Files are cp1252 text with CRLF lines; a
// write replaces the file atomically (sibling file, flush, rename) and keeps
// its mode, owner (where allowed) and DOS attributes. A read-only file is
// never written, as on Windows.
#pragma once

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <optional>

#include "platform/status.h"

namespace kov {

class WinFs;

// One key and its value, for writes that belong together.
struct ProfileEntry {
  QString key;
  QString value;
};

class Profile {
 public:
  virtual ~Profile() = default;

  // ---- Byte level (cp1252 bytes; nullopt stands for a NULL pointer) -----

  // GetPrivateProfileStringA. Returns the bytes placed in the buffer of
  // `size` characters (their count is the function's result; a NUL follows
  // them). A NULL section lists the section names, a NULL key the keys of
  // the section, each followed by a NUL. A missing file, section or key
  // gives the default without its trailing spaces (unquoted). size <= 0
  // returns nothing.
  virtual QByteArray readBytes(const std::optional<QByteArray>& section,
                               const std::optional<QByteArray>& key,
                               const std::optional<QByteArray>& defaultValue, int size,
                               const QByteArray& fileName) const = 0;

  // WritePrivateProfileStringA: sets, adds or (value NULL) deletes a key, or
  // (key NULL) deletes a whole section. True for the function's non-zero
  // result; false when the file cannot be written.
  virtual bool writeBytes(const std::optional<QByteArray>& section,
                          const std::optional<QByteArray>& key,
                          const std::optional<QByteArray>& value,
                          const QByteArray& fileName) const = 0;

  // ---- Text level: QString through cp1252 --------------------------------

  // The text GetPrivateProfileStringA places in a buffer of `size`.
  virtual QString read(const QString& section, const QString& key, const QString& defaultValue,
                       int size, const QString& fileName) const = 0;
  // WritePrivateProfileStringA with a value (never a deletion).
  virtual bool write(const QString& section, const QString& key, const QString& value,
                     const QString& fileName) const = 0;
  // Sets every key of `entries` in `section`, leaving the file as that many
  // write() calls in that order would, in one rewrite: the file holds all of
  // them or none.
  virtual bool writeKeys(const QString& section, const QList<ProfileEntry>& entries,
                         const QString& fileName) const = 0;
  // Deletes a key (value NULL).
  virtual bool removeKey(const QString& section, const QString& key,
                         const QString& fileName) const = 0;

  // Host path of the file `fileName` names: a bare name in the Windows
  // directory, else the Windows path mapped; an existing entry whose name
  // differs only in letter case is that file.
  virtual Result<std::filesystem::path> locate(const QString& fileName) const = 0;
};

// The real settings files, over the Windows namespace `fs`.
class IniFileProfile final : public Profile {
 public:
  explicit IniFileProfile(const WinFs& fs) : fs_(fs) {}

  QByteArray readBytes(const std::optional<QByteArray>& section,
                       const std::optional<QByteArray>& key,
                       const std::optional<QByteArray>& defaultValue, int size,
                       const QByteArray& fileName) const override;
  bool writeBytes(const std::optional<QByteArray>& section, const std::optional<QByteArray>& key,
                  const std::optional<QByteArray>& value, const QByteArray& fileName) const override;
  QString read(const QString& section, const QString& key, const QString& defaultValue, int size,
               const QString& fileName) const override;
  bool write(const QString& section, const QString& key, const QString& value,
             const QString& fileName) const override;
  bool writeKeys(const QString& section, const QList<ProfileEntry>& entries,
                 const QString& fileName) const override;
  bool removeKey(const QString& section, const QString& key,
                 const QString& fileName) const override;
  Result<std::filesystem::path> locate(const QString& fileName) const override;

 private:
  const WinFs& fs_;
};

}  // namespace kov
