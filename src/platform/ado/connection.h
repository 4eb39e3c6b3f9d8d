// An ADO connection as the data environment declares it: a name, a
// connection string and an open state. Nothing here reaches a database; the
// program only replaces the string of one connection and closes it if open.
#pragma once

#include <QString>

#include "platform/status.h"

namespace kov::ado {

// ObjectStateEnum values (ADO's adStateClosed / adStateOpen).
inline constexpr int kAdStateClosed = 0;
inline constexpr int kAdStateOpen = 1;

// ADO's own error numbers for operations not allowed in the object's state.
inline constexpr int kAdErrObjectClosed = 3704;
inline constexpr int kAdErrObjectOpen = 3705;

class Connection {
 public:
  // A connection in `state` (kAdStateClosed, as declared, or kAdStateOpen).
  Connection(QString name, QString connectionString, int state = kAdStateClosed)
      : name_(std::move(name)),
        connectionString_(std::move(connectionString)),
        open_(state == kAdStateOpen) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const QString& name() const { return name_; }
  const QString& connectionString() const { return connectionString_; }
  // Replaces the whole string; the connection stays closed. Fails
  // (kAdErrObjectOpen) while the connection is open, as ADO does.
  Status setConnectionString(const QString& text);
  // kAdStateOpen or kAdStateClosed.
  int state() const { return open_ ? kAdStateOpen : kAdStateClosed; }
  // Closes an open connection; fails (kAdErrObjectClosed) when it is closed.
  Status close();

 private:
  QString name_;
  QString connectionString_;
  bool open_ = false;
};

}  // namespace kov::ado
