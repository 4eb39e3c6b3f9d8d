// Database: the object DBEngine.CreateDatabase hands back, standing for a
// database file the engine made. It holds no file open; Close ends its use.
//
// States: open (as returned) --Close()--> closed. A second Close fails with
// 3420, as closing a closed DAO Database does.
#pragma once

#include <QString>
#include <filesystem>

#include "platform/status.h"

namespace kov::dao {

class Database {
 public:
  Database(QString name, std::filesystem::path hostPath)
      : name_(std::move(name)), hostPath_(std::move(hostPath)) {}

  // DAO's Name: the full Windows path of the file.
  const QString& Name() const { return name_; }
  const std::filesystem::path& hostPath() const { return hostPath_; }
  bool isOpen() const { return open_; }

  // Ok the first time; 3420 "El objeto no es válido o ya no está definido."
  // once closed.
  Status Close();

 private:
  QString name_;
  std::filesystem::path hostPath_;
  bool open_ = true;
};

}  // namespace kov::dao
