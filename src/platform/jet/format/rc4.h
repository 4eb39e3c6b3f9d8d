// RC4 stream cipher, used to obscure part of the header page and, in files
// with a database key, to encrypt whole pages. Symmetric: the same call
// encodes and decodes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kov::jet {

class Rc4 {
 public:
  // Requires: key is 1 to 256 bytes.
  explicit Rc4(std::span<const std::uint8_t> key);
  // XORs `data` in place with the next bytes of the key stream.
  void apply(std::span<std::uint8_t> data);

 private:
  std::array<std::uint8_t, 256> s_{};
  std::uint8_t i_ = 0;
  std::uint8_t j_ = 0;
};

// XORs `data` with the key stream of `key` from its start.
void rc4Apply(std::span<const std::uint8_t> key, std::span<std::uint8_t> data);

}  // namespace kov::jet
