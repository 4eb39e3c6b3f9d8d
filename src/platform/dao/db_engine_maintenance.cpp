// RepairDatabase until the engine's repair is wired in: it refuses, saying
// so, and touches no file.
#include "platform/dao/db_engine.h"

namespace kov::dao {
namespace {

// DAO's "operation not supported" number.
constexpr int kDaoNotSupported = 3251;

Status notAvailable() {
  return Status::error(Status::Code::kNotSupported,
                       "La reparación de bases de datos no está disponible en esta versión del "
                       "programa.",
                       kDaoNotSupported);
}

}  // namespace

Status DBEngine::RepairDatabase(const QString&) { return notAvailable(); }

}  // namespace kov::dao
