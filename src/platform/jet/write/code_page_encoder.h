// Text to an 8-bit code page (Jet 3 names, text and passwords): the inverse
// of CodePageDecoder, built from it so that both agree byte for byte.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/format/text.h"
#include "platform/status.h"

namespace kov::jet {

class CodePageEncoder {
 public:
  explicit CodePageEncoder(unsigned codePage = 1252);
  // The bytes of `utf8`; kInvalidArgument when it is not valid UTF-8 or holds
  // a character the code page lacks.
  Result<std::vector<std::uint8_t>> encode(std::string_view utf8) const;

 private:
  std::map<std::string, std::uint8_t> bytes_;  // UTF-8 of one character -> byte
};

}  // namespace kov::jet
