// Opening a web address, a mailto: target, a document or a folder with the
// program the desktop has registered for it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <vector>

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
  // Opens `path` (Windows or host path) only when it is an existing folder,
  // in the desktop's file manager; anything else is refused (76), so text
  // typed in a folder box can never run a program or open an address.
  virtual Status openFolder(const QString& path) = 0;
};

// The desktop's real shell (xdg-open, else gio open). `fs` maps Windows paths.
//
// The opener runs detached in a session of its own, in the folder of C:\.
// Its exit status is the answer: a refusal comes back as soon as it exits
// non-zero. When it is still running after the wait limit (some openers
// stay until the program they started ends) the target counts as accepted
// and the opener is left to finish on its own. While waiting, pending
// non-input events of the application run.
class DesktopShell final : public Shell {
 public:
  static constexpr std::chrono::milliseconds kDefaultWaitLimit{3000};

  explicit DesktopShell(const WinFs& fs) : fs_(fs) {}
  Status open(const QString& target) override;
  Status openFolder(const QString& path) override;

  void setWaitLimit(std::chrono::milliseconds limit) { waitLimit_ = limit; }

 private:
  Status launch(const QByteArray& argument) const;

  const WinFs& fs_;
  std::chrono::milliseconds waitLimit_ = kDefaultWaitLimit;
};

}  // namespace kov
