// checkDatabase: reads a whole Jet file and reports every structural fault it
// finds (page, owning object, kind), up to a cap. It never changes the file.
// Irregularities that healthy files written by Jet show (stale row counts
// below the live rows, leaked pages, junk in unused fields, freed pages with
// old content) are not reported. Memory grows with the pages the file's
// structures reach, not with the size the file claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/jet/fault.h"
#include "platform/jet/fault_text.h"
#include "platform/jet/write/file_system.h"
#include "platform/status.h"

namespace kov::jet {

struct CheckOptions {
  std::size_t maxFindings = 200;
};

struct CheckReport {
  std::vector<Fault> findings;
  TableNames tableNames;   // the catalog's tables, to show the findings
  bool truncated = false;  // more faults than maxFindings
  // Pages that no structure uses and the free map does not list (counted
  // when the check ran to the end): space Jet leaves behind, not damage.
  std::uint64_t leakedPages = 0;
  PageNumber firstLeakedPage = kNoPage;
  bool clean() const { return findings.empty(); }
};

// Fails only when the file cannot be read at all (not found, not a regular
// file, I/O error); a file that is not a Jet database gives a report with the
// header's finding.
Result<CheckReport> checkDatabase(const std::filesystem::path& path,
                                  const CheckOptions& options = {});
// Same over an open descriptor (left open).
Result<CheckReport> checkDatabaseDescriptor(int fd, const CheckOptions& options = {});
// Same through `file`.
Result<CheckReport> checkDatabaseFile(std::shared_ptr<const ReadableFile> file,
                                      const CheckOptions& options = {});

}  // namespace kov::jet
