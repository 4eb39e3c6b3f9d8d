// What the repair run needs from the database engine: repair a database in
// place, compact it into another file, and put the compacted file in place
// of the database in one step.
#pragma once

#include <QString>
#include <functional>

#include "platform/status.h"

namespace kov {

struct Platform;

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

// The product's maintenance: the DAO engine facade of `platform`, and the
// file service's atomic replacement.
class DaoMaintenance final : public DatabaseMaintenance {
 public:
  explicit DaoMaintenance(Platform& platform) : platform_(platform) {}
  Status repair(const QString& database) override;
  Status compact(const QString& source, const QString& destination,
                 const QString& connect) override;
  Status replace(const QString& compacted, const QString& database) override;

 private:
  Platform& platform_;
};

}  // namespace kov
