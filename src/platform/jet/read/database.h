// Database: an open Jet 3 / Jet 4 file for reading: its header, its pages and
// its catalog. The entry point of the reading half of the engine.
//
// States:  (closed) --open()--> OPEN --destructor--> (closed)
// open() either returns a Database whose header parsed and whose catalog was
// read, or a Status; there is no half-open state. An open Database never
// changes the file.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/fault_text.h"
#include "platform/jet/read/catalog.h"
#include "platform/jet/read/database_header.h"
#include "platform/jet/read/page_reader.h"
#include "platform/jet/read/table_definition.h"
#include "platform/jet/format/text.h"
#include "platform/jet/write/file_system.h"
#include "platform/status.h"

namespace kov::jet {

struct OpenOptions {
  // When set, the file's password must equal it (an empty value matches a file
  // without password); kInvalidArgument otherwise. When unset the password is
  // not checked: the pages are not encrypted by it, and administrative tools
  // read the file directly.
  std::optional<std::string> password;
};

class Database {
 public:
  static Result<std::unique_ptr<Database>> open(const std::filesystem::path& path,
                                                const OpenOptions& options = {});
  // Same, over an open descriptor (not closed by the Database).
  static Result<std::unique_ptr<Database>> openDescriptor(int fd, const OpenOptions& options = {});
  // Same, through `file`.
  static Result<std::unique_ptr<Database>> openFile(std::shared_ptr<const ReadableFile> file,
                                                    const OpenOptions& options = {});

  const DatabaseHeader& header() const { return header_; }
  const PageReader& pages() const { return *reader_; }
  const CodePageDecoder& codePage() const { return codePage_; }
  const std::vector<CatalogEntry>& catalog() const { return catalog_; }

  // Catalog entries of local tables; user tables only unless `includeSystem`.
  std::vector<const CatalogEntry*> tables(bool includeSystem = false) const;
  // Definition of the table whose catalog entry is `entry`; its faults name
  // the table.
  Result<TableDefinition> readTable(const CatalogEntry& entry) const;
  // Names of the tables by catalog id, for showing faults.
  TableNames tableNames() const;

 private:
  Database(DatabaseHeader header, std::unique_ptr<PageReader> reader)
      : header_(std::move(header)), reader_(std::move(reader)), codePage_(header_.codePage) {}

  DatabaseHeader header_;
  std::unique_ptr<PageReader> reader_;
  CodePageDecoder codePage_;
  std::vector<CatalogEntry> catalog_;
};

// Reads the header through an open descriptor (left open).
Result<DatabaseHeader> readHeaderDescriptor(int fd);
// Same, through `file`.
Result<DatabaseHeader> readHeaderFile(const std::shared_ptr<const ReadableFile>& file);

// Reads page 0 and returns the header alone (no catalog), for `info`-like
// callers that must work on files whose catalog is damaged.
Result<DatabaseHeader> readHeader(const std::filesystem::path& path);

}  // namespace kov::jet
