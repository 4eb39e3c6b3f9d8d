// DBEngine: the DAO engine object the windows call. It takes Windows paths,
// resolves them through the Windows namespace (relative paths against its
// current directory), runs the Jet engine on the host files and turns every
// engine failure into a DAO error number and a Spanish description
// (Error::number() in ErrorNumbering::kDao, and Error::message()).
#pragma once

#include <QString>
#include <filesystem>
#include <functional>

#include "platform/dao/dao_errors.h"
#include "platform/dao/database.h"
#include "platform/status.h"

namespace kov {
class WinFs;
}

namespace kov::jet {
class FileSystem;
}

namespace kov::dao {

// Option bits of CreateDatabase (DAO's DatabaseTypeEnum).
enum DatabaseType : int {
  dbVersion10 = 1,
  dbEncrypt = 2,
  dbDecrypt = 4,
  dbVersion11 = 8,
  dbVersion20 = 16,
  dbVersion30 = 32,
  dbVersion40 = 64,
};

// DAO's dbLangGeneral: general sort order, code page 1252.
inline constexpr char kDbLangGeneral[] = ";LANGID=0x0409;CP=1252;COUNTRY=0";

class DBEngine {
 public:
  // Requires: `fs` outlives the engine.
  explicit DBEngine(const WinFs& fs) : fs_(fs) {}
  DBEngine(const DBEngine&) = delete;
  DBEngine& operator=(const DBEngine&) = delete;

  // Creates a new, empty Jet 4 database at Windows path `name` with the sort
  // order and code page of `locale` (a DAO locale string, ";pwd=..." adding
  // a database password) and returns it open. `options` may be 0,
  // dbVersion40 and dbDecrypt; other formats and encryption give 3001.
  // Errors: 3204 the file exists; 3044 the path or its folder is not valid
  // (missing folder or drive, a part that is a file, malformed); 3055 not a
  // valid file name; 3051 the folder may not be written; 3031 a password
  // longer than 20 characters; 3001 an unsupported locale or option;
  // 3026 disk full; 3043 other failures. No file is left behind on failure.
  Result<Database> CreateDatabase(const QString& name, const QString& locale, int options = 0);

  // Writes a compacted copy of the database at Windows path `source` as
  // `destination`, keeping its format, sort order, code page, password and
  // encryption. `locale` and `options` must be empty and 0 (changing them is
  // not supported: 3001); `connect` may hold ";pwd=..." for a source with a
  // password. Errors: 3024 no such source; 3044 a path that is not valid;
  // 3204 the destination exists (left as it is); 3045 another program has
  // the source open (nothing is written); 3031 "No es una contraseña
  // válida."; 3049 the source is damaged, or the copy did not verify (the
  // description names the table); 3043 other failures. On any error no
  // destination is left and the source is never written.
  Status CompactDatabase(const QString& source, const QString& destination,
                         const QString& locale = QString(), int options = 0,
                         const QString& connect = QString());

  // Repairs the database at Windows path `name` in place: mends what can be
  // mended without losing or guessing rows, into a verified copy renamed
  // over it; a healthy database is not written. Errors: 3024 no such file;
  // 3044 a path that is not valid; 3045 another program has it open; 3049
  // damage that cannot be mended (the description names the table and the
  // fault); 3043 other failures. On any error the file keeps its bytes.
  Status RepairDatabase(const QString& name);

  // Called now and then while CompactDatabase and RepairDatabase run; none
  // when empty.
  void setProgress(std::function<void()> progress) { progress_ = std::move(progress); }
  // The file layer their copies are written through; the real one when null
  // (tests inject failures). Requires: it outlives its use.
  void setFileSystem(jet::FileSystem* files) { files_ = files; }

 private:
  // The host file of Windows path `name`; 3044 when it names none.
  Result<std::filesystem::path> hostFile(const QString& name) const;

  const WinFs& fs_;
  std::function<void()> progress_;
  jet::FileSystem* files_ = nullptr;
};

}  // namespace kov::dao
