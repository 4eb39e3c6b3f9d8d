// checkDatabase: reads a whole Jet file and reports every structural fault it
// finds (page, owning object, what is wrong), up to a cap. It never changes
// the file. Irregularities that healthy files written by Jet show (stale row
// counts below the live rows, leaked pages, junk in unused fields, freed pages
// with old content) are not reported.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/jet/format/format.h"
#include "platform/status.h"

namespace kov::jet {

struct CheckFinding {
  PageNumber page = kNoPage;
  std::string object;   // "cabecera", "catálogo", "tabla Clientes", "tabla Clientes, índice 1"...
  std::string message;  // Spanish, without the page
};

struct CheckOptions {
  std::size_t maxFindings = 200;
};

struct CheckReport {
  std::vector<CheckFinding> findings;
  bool truncated = false;  // more faults than maxFindings
  bool clean() const { return findings.empty(); }
};

// A line "página N (objeto): mensaje".
std::string formatFinding(const CheckFinding& f);

// Fails only when the file cannot be read at all (not found, I/O error); a
// file that is not a Jet database gives a report with the header finding.
Result<CheckReport> checkDatabase(const std::filesystem::path& path,
                                  const CheckOptions& options = {});
// Same over an open descriptor (left open).
Result<CheckReport> checkDatabaseDescriptor(int fd, const CheckOptions& options = {});

}  // namespace kov::jet
