// Opening a web address, a mailto: target, a document or a folder with the
// program the desktop has registered for it.
#pragma once

#include <QString>

#include "platform/status.h"

namespace kov {

class WinFs;

class Shell {
 public:
  virtual ~Shell() = default;
  // Hands `target` to the desktop: a web address (a bare host gets https://),
  // a mailto: target, or a Windows or host path of a document or folder.
  // Ok when a program accepted it; an error when nobody handles it or the
  // program could not be started. Never blocks the window for long.
  virtual Status open(const QString& target) = 0;
};

// The desktop's real shell (xdg-open, else gio open). `fs` maps Windows paths.
class DesktopShell final : public Shell {
 public:
  explicit DesktopShell(const WinFs& fs) : fs_(fs) {}
  Status open(const QString& target) override;

 private:
  const WinFs& fs_;
};

}  // namespace kov
