// Building kCorrupt statuses that name the page and the check that failed.
#pragma once

#include <string>

#include "platform/jet/format/format.h"
#include "platform/status.h"

namespace kov::jet {

// "página N: <what>".
inline Error corruptPage(PageNumber page, const std::string& what) {
  return Error(ErrorCode::kCorrupt, "página " + std::to_string(page) + ": " + what);
}

std::string hexByte(unsigned value);

// Splits a status made by corruptPage() into its page and the rest of the
// message; other statuses keep `fallback` and their whole message.
void splitPageMessage(const Status& status, PageNumber fallback, PageNumber& page,
                      std::string& message);

}  // namespace kov::jet
