// What the repair run needs from the database engine: repair a database in
// place, compact it into another file, and put the compacted file in place
// of the database in one step.
#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/jet/file_fingerprint.h"
#include "platform/status.h"

namespace kov {

struct Platform;

namespace jet {
class FileSystem;
}

class DatabaseMaintenance {
 public:
  virtual ~DatabaseMaintenance();

  // Repairs the database at Windows path `database` in place.
  virtual Status repair(const QString& database) = 0;
  // Writes a compacted copy of `source` as `destination`; `connect` holds
  // the source's connection options (";pwd=...").
  virtual Status compact(const QString& source, const QString& destination,
                         const QString& connect) = 0;
  // Puts the content of `compacted` in place of `database` at once: the
  // database is afterwards either its old file or the complete new one.
  // `compacted` stays.
  virtual Status replace(const QString& compacted, const QString& database) = 0;

  // Called now and then during long calls, so the caller can repaint.
  std::function<void()> progress;
};

// The product's maintenance: the DAO engine facade of `platform` for the
// repair and the compaction; the replacement is written beside the database
// through the engine's file layer and renamed over it while the engine's
// open-database guard is held. Each tells `progress` as it goes.
class DaoMaintenance final : public DatabaseMaintenance {
 public:
  // `files`: the file layer the engine writes through (repair, compaction,
  // replacement); the real one when null.
  explicit DaoMaintenance(Platform& platform, jet::FileSystem* files = nullptr)
      : platform_(platform), files_(files) {}
  Status repair(const QString& database) override;
  Status compact(const QString& source, const QString& destination,
                 const QString& connect) override;
  // Errors: 53 `compacted` or `database` missing; 75 `database` read-only
  // or not a plain file; DAO 3045 another program has `database` open, or
  // `database` was written after this object compacted it (nothing
  // written); otherwise the runtime number of the system error.
  Status replace(const QString& compacted, const QString& database) override;

 private:
  Platform& platform_;
  jet::FileSystem* files_;
  // Each compacted source as it was when its compaction began, by host path:
  // a compacted copy is put in place only of the file it was made from.
  std::map<std::filesystem::path, jet::FileFingerprint> compacted_;
};

}  // namespace kov
