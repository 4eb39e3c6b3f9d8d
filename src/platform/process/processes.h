// Starting programs and bringing other programs' windows to the front.
#pragma once

#include <QString>
#include <cstdint>

#include "platform/status.h"

namespace kov {

class WinFs;

class Processes {
 public:
  // `fs` gives the current directory and maps Windows paths to host paths.
  explicit Processes(const WinFs& fs) : fs_(fs) {}

  // Starts the program at `windowsPath` (a Windows path) with no arguments,
  // detached, in the current directory, without waiting. A native executable
  // runs directly; a Windows one (MZ header) through wine with the same
  // prefix. Returns the new process id, or an error when it cannot start.
  Result<std::int64_t> start(const QString& windowsPath) const;

  // Activates the top-level window whose title equals `title`, else the first
  // whose title begins with it, leaving its minimised/maximised state alone.
  // No match, or no X display, is an error.
  Status activate(const QString& title) const;

 private:
  const WinFs& fs_;
};

}  // namespace kov
