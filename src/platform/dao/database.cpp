/*
 * Ends a Database's use once; any later Close reports DAO error 3420 and leaves the object closed.
 */
#include "platform/dao/database.h"

#include "platform/dao/dao_errors.h"

namespace kov::dao {

Status Database::Close() {
  if (!open_) {
    return Error(ErrorCode::kInvalidArgument, ErrorNumbering::kDao, kDaoObjectInvalid,
                 "El objeto no es válido o ya no está definido.");
  }
  open_ = false;
  return Status::OK();
}

}  // namespace kov::dao
