// Facts about a failed start, beyond its error number, for the window that
// tells the user.
#pragma once

#include "platform/status.h"

namespace kov {

// The program is a Windows executable and wine, which runs those here, is
// not installed.
class WineMissing : public ErrorDetail {
 public:
  // The Debian package that provides it.
  static constexpr const char* kPackage = "wine";
};

inline bool isWineMissing(const Status& status) {
  return dynamic_cast<const WineMissing*>(status.detail()) != nullptr;
}

}  // namespace kov
