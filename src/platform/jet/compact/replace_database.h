// replaceDatabase: puts a compacted copy in place of its database in one
// step, under the same guard and the same rules as the engine's own
// replacements: nobody may have the database open, a write or an open that
// reaches it meanwhile is not lost, and the new file takes the database's
// owner, group, permissions and only name.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/jet/compact/maintenance_result.h"
#include "platform/jet/file_fingerprint.h"

namespace kov::jet {

class FileSystem;

struct ReplaceOptions {
  // The database as it was when its compaction began: a database changed
  // since is not replaced (kSourceChanged). Unchecked when empty.
  std::optional<FileFingerprint> compactedFrom;
  // Told after each piece copied.
  std::function<void()> progress;
  // File layer for writing the new file (tests inject failures); posix when null.
  FileSystem* files = nullptr;
};

// Copies `compacted` into a new file beside `database` and renames it over
// `database`; `compacted` stays. Failures: kInUse (the guard refused, or a
// program opened the database meanwhile), kSourceChanged, kNotReplaceable
// (ReplaceDetail), kIo (with the errno; ENOENT when `compacted` is missing).
MaintenanceResult replaceDatabase(const std::filesystem::path& compacted,
                                  const std::filesystem::path& database,
                                  const ReplaceOptions& options = {});

// The Spanish message for a failed replacement; empty when it did not fail.
std::string replaceFailureText(const MaintenanceResult& result);

}  // namespace kov::jet
