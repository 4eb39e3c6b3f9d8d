/*
 * Encodes UTF-8 into an 8-bit code page by inverting the decoder. The constructor decodes each
 * byte from 1 to 255 and maps the character back to its byte. encode() then looks up one character
 * at a time.
 */
#include "platform/jet/write/code_page_encoder.h"

namespace kov::jet {

CodePageEncoder::CodePageEncoder(unsigned codePage) {
  const CodePageDecoder decoder(codePage);
  // Byte 0 is never entered, so text holding a NUL character cannot be encoded.
  for (unsigned b = 1; b < 256; ++b) {
    const std::uint8_t byte = static_cast<std::uint8_t>(b);
    std::string text = decoder.decode(Bytes(&byte, 1));
    if (text == "\xEF\xBF\xBD") continue;  // undefined in the code page
    bytes_.emplace(std::move(text), byte);
  }
}

Result<std::vector<std::uint8_t>> CodePageEncoder::encode(std::string_view utf8) const {
  std::vector<std::uint8_t> out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The length comes from the lead byte alone. A sequence cut short by the end of the text gets
    // no lookup and fails.
    const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    auto it = i + n <= utf8.size() ? bytes_.find(std::string(utf8.substr(i, n))) : bytes_.end();
    if (it == bytes_.end()) {
      return Error(ErrorCode::kInvalidArgument,
                           "El texto tiene un carácter que la página de códigos no admite");
    }
    out.push_back(it->second);
    i += n;
  }
  return out;
}

}  // namespace kov::jet
