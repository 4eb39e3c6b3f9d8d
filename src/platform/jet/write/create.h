// Creating a new, empty Jet 4 database file, as DAO's CreateDatabase does:
// the file is written whole under a temporary hidden name in the same
// folder, flushed to disk, and only then given its name (AtomicFile,
// kCreate), never replacing a file that exists. A failure leaves nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/jet/format/format.h"
#include "platform/jet/write/file_system.h"
#include "platform/status.h"

namespace kov::jet {

// What a DAO locale string asks for, e.g. ";LANGID=0x0409;CP=1252;COUNTRY=0"
// (DAO's general locale) optionally followed by ";pwd=secret".
struct DatabaseLocale {
  std::uint16_t langId = kSortOrderGeneral;
  std::uint16_t codePage = kCodePageWindowsLatin1;
  std::string password;  // UTF-8; empty: none
};

// The DAO locale string parsed. Parts are separated by ';' and read
// KEY=value with the key in any case: LANGID (hex with 0x, or decimal), CP,
// COUNTRY (ignored), PWD (the text up to the next ';'). Missing parts keep
// their defaults. kInvalidArgument for an unknown key or a malformed number;
// kNotSupported for a sort order other than General (0x0409) or a code page
// other than 1252, the only ones this engine can write.
Result<DatabaseLocale> parseLocale(std::string_view locale);

// Ok when `password` (UTF-8) can be a Jet 4 database password: valid UTF-8,
// at most 20 UTF-16 units, no U+0000. kInvalidArgument otherwise.
Status checkDatabasePassword(std::string_view password);

struct CreateOptions {
  // Jet date (days since 1899-12-30) stored as the creation date; now, in
  // local time, when not given.
  std::optional<double> creationDate;
  // DAO's encryption option: every page but the header is RC4-encrypted
  // with a database key: `databaseKey` when given and not 0, else a random one.
  bool encrypt = false;
  std::optional<std::uint32_t> databaseKey;
  // Where the file operations go; the real file system when null.
  FileSystem* files = nullptr;
};

// The current local time as a Jet date.
double jetDateNow();

// Creates the database at `path`. File-system failures carry the errno and
// the runtime error number it becomes for a new file (FileOperation::kNewFile)
// with a Spanish message naming the path:
//   58  something already has that name (file, folder, link)
//   52  not a valid file name (empty, a folder name, too long)
//   76  the folder does not exist, or a part of it is a file
//   70  the folder may not be written
//   61  no room on the disk (or the file size limit reached)
//   75  any other failure of the file system
// and kInvalidArgument / kNotSupported without a number for a bad locale
// or password (see parseLocale, checkDatabasePassword).
Status createDatabase(const std::filesystem::path& path, std::string_view locale,
                      const CreateOptions& options = {});
Status createDatabase(const std::filesystem::path& path, const DatabaseLocale& locale,
                      const CreateOptions& options = {});

}  // namespace kov::jet
