// RepairDatabase until the engine's repair is wired in: it refuses, saying
// so, and touches no file.
#include "platform/dao/db_engine.h"

namespace kov::dao {
namespace {

// DAO's "operation not supported" number.
constexpr int kDaoNotSupported = 3251;

Status notAvailable() {
  return Error(ErrorCode::kNotSupported, ErrorNumbering::kDao, kDaoNotSupported,
               "La reparación de bases de datos no está disponible en esta versión del "
               "programa.");
}

}  // namespace

Status DBEngine::RepairDatabase(const QString&) { return notAvailable(); }

}  // namespace kov::dao
