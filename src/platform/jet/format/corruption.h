// Building kCorrupt statuses that name the page and the check that failed.
#pragma once

#include <source_location>
#include <string>

#include "platform/jet/format/format.h"
#include "platform/status.h"

namespace kov::jet {

// "página N: <what>", with the place in the engine that detected it.
inline Status corruptPage(PageNumber page, const std::string& what,
                          std::source_location where = std::source_location::current()) {
  return Status::error(Status::Code::kCorrupt, "página " + std::to_string(page) + ": " + what, 0,
                       where);
}

std::string hexByte(unsigned value);

// Splits a status made by corruptPage() into its page and the rest of the
// message; other statuses keep `fallback` and their whole message.
void splitPageMessage(const Status& status, PageNumber fallback, PageNumber& page,
                      std::string& message);

}  // namespace kov::jet
