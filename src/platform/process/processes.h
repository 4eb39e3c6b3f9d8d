// Starting programs and bringing other programs' windows to the front.
#pragma once

#include <QString>
#include <cstdint>

#include "platform/status.h"

namespace kov {

class WinFs;

class Processes {
 public:
  virtual ~Processes() = default;

  // Starts the program at `windowsPath` (a Windows path) with no arguments,
  // detached, in the current directory, without waiting. Returns the new
  // process id, or an error when it cannot start.
  virtual Result<std::int64_t> start(const QString& windowsPath) = 0;

  // Activates the top-level window whose title equals `title`, else the first
  // whose title begins with it, leaving its minimised/maximised state alone.
  // No match is an error.
  virtual Status activate(const QString& title) = 0;
};

// The desktop's real processes and windows. A native executable runs
// directly, a Windows one (MZ header) through wine with the same prefix;
// windows are found and activated through the X display (no display is an
// error). `fs` gives the current directory and maps Windows paths.
class DesktopProcesses final : public Processes {
 public:
  explicit DesktopProcesses(const WinFs& fs) : fs_(fs) {}

  Result<std::int64_t> start(const QString& windowsPath) override;
  Status activate(const QString& title) override;

 private:
  const WinFs& fs_;
};

}  // namespace kov
