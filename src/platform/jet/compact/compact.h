// compactDatabase: writes a packed copy of a Jet 3 / Jet 4 database.
//
// The source is guarded first (ExclusiveAccess, held for the whole run): a
// database another program has open is refused before anything is read or
// written. It is then opened read-only and checked on a second thread while
// the copy is written, under a temporary name beside the destination, through
// DatabaseWriter with the source's header fields (format, sort order, code
// page, creation date, password, database key) and every page, row pointer
// and table Id renumbered: tables keep their relative order (by old tdef
// page), rows their scan order, index entries their key bytes (only Long keys
// over table-Id columns are encoded again). As it reads, the copy keeps a
// digest of each table's rows and index entries; the written file is read
// back (rows and indexes on two threads) and compared with them and with the
// source's header and definitions. Only when the check found the source
// clean, the copy matches and the source has not changed meanwhile is it
// published, without replacing. On any failure no destination exists and the
// source is untouched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/jet/format/format.h"
#include "platform/jet/write/file_system.h"
#include "platform/status.h"

namespace kov::jet {

struct CompactOptions {
  // The password the caller was given (UTF-8). Must equal the source's when
  // it has one; ignored when it has none.
  std::string password;
  // Told (pages done, pages total) as the work goes; total is the page count
  // of the source, counted twice (copy, then verification).
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
  // File layer for the destination (tests inject failures); posix when null.
  FileSystem* files = nullptr;
};

enum class CompactFailure {
  kNone,
  kInUse,              // another program has the source open (status: InUseDetail)
  kWrongPassword,      // the source has a password and it was not given
  kDestinationExists,  // left as it is
  kDamaged,            // the source cannot be read whole or fails the check
  kVerification,       // the copy differs from the source (table says which)
  kIo,                 // reading or writing failed (status says why)
  kNotSupported,       // something the engine cannot copy faithfully
};

struct CompactResult {
  CompactFailure failure = CompactFailure::kNone;
  PageNumber table = kNoPage;  // catalog Id (source) of the table concerned, when known
  Status status;               // the underlying cause
  std::uint64_t sourcePages = 0;
  std::uint64_t destinationPages = 0;

  bool ok() const { return failure == CompactFailure::kNone; }
};

CompactResult compactDatabase(const std::filesystem::path& source,
                              const std::filesystem::path& destination,
                              const CompactOptions& options = {});

// The Spanish text of a failure, for the edge that shows it.
std::string compactFailureText(const CompactResult& result);

}  // namespace kov::jet
