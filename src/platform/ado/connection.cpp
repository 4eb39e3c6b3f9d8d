/*
 * Both operations check the open flag first and return ADO's object-state error number when the
 * connection is in the wrong state.
 */
#include "platform/ado/connection.h"

namespace kov::ado {

Status Connection::setConnectionString(const QString& text) {
  if (open_) {
    return Error(ErrorCode::kInvalidArgument, ErrorNumbering::kAdo, kAdErrObjectOpen,
                 "No se permite realizar la operación si el objeto está abierto.");
  }
  connectionString_ = text;
  return Status::OK();
}

Status Connection::close() {
  if (!open_) {
    return Error(ErrorCode::kInvalidArgument, ErrorNumbering::kAdo, kAdErrObjectClosed,
                 "No se permite realizar la operación si el objeto está cerrado.");
  }
  // Only the flag changes; the connection string stays as it was.
  open_ = false;
  return Status::OK();
}

}  // namespace kov::ado
