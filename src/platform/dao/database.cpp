#include "platform/dao/database.h"

#include "platform/dao/dao_errors.h"

namespace kov::dao {

Status Database::Close() {
  if (!open_) {
    return Status::error(Status::Code::kInvalidArgument,
                         "El objeto no es válido o ya no está definido.", kDaoObjectInvalid);
  }
  open_ = false;
  return Status::ok();
}

}  // namespace kov::dao
