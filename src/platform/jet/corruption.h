// Building kCorrupt statuses that name the page and the check that failed.
#pragma once

#include <source_location>
#include <string>

#include "platform/jet/format.h"
#include "platform/status.h"

namespace kov::jet {

// "página N: <what>", with the place in the engine that detected it.
inline Status corruptPage(PageNumber page, const std::string& what,
                          std::source_location where = std::source_location::current()) {
  return Status::error(Status::Code::kCorrupt, "página " + std::to_string(page) + ": " + what, 0,
                       where);
}

std::string hexByte(unsigned value);

}  // namespace kov::jet
