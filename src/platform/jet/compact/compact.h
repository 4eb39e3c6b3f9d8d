// compactDatabase: writes a packed copy of a Jet 3 / Jet 4 database.
//
// The source is guarded first (ExclusiveAccess, held for the whole run): a
// database another program has open is refused before anything is read or
// written. It is then checked on a second thread while the copy is written
// beside the destination, as an unnamed file, through the maintenance copy
// (copy_pipeline.h) with the source's header fields (format, sort order, code
// page, creation date, password, database key). Only when the check found the
// source clean, the copy matches and the source has not changed up to the
// moment of naming it is it published, without replacing. On any failure no
// destination exists and the source is untouched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/jet/compact/maintenance_result.h"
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
  // File layer for reading the source and writing the destination (tests
  // inject failures); posix when null.
  FileSystem* files = nullptr;
};

using CompactResult = MaintenanceResult;

CompactResult compactDatabase(const std::filesystem::path& source,
                              const std::filesystem::path& destination,
                              const CompactOptions& options = {});

// The Spanish text of a failure, for the edge that shows it.
std::string compactFailureText(const CompactResult& result);

}  // namespace kov::jet
