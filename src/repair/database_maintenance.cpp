#include "repair/database_maintenance.h"

#include "platform/dao/db_engine.h"
#include "platform/platform.h"
#include "platform/winfs/winfs.h"

namespace kov {

DatabaseMaintenance::~DatabaseMaintenance() = default;

Status DaoMaintenance::repair(const QString& database) {
  return platform_.dao->RepairDatabase(database);
}

Status DaoMaintenance::compact(const QString& source, const QString& destination,
                               const QString& connect) {
  return platform_.dao->CompactDatabase(source, destination, {}, 0, connect);
}

Status DaoMaintenance::replace(const QString& compacted, const QString& database) {
  return platform_.fs.replaceFile(compacted, database);
}

}  // namespace kov
