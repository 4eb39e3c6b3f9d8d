#include "platform/jet/format/rc4.h"

#include <utility>

namespace kov::jet {

// Keeps the RC4 state in s_, i_ and j_: the constructor runs the key schedule once, and each apply
// continues the same key stream, so two calls equal one call over the joined data.
Rc4::Rc4(std::span<const std::uint8_t> key) {
  for (int k = 0; k < 256; ++k) s_[k] = static_cast<std::uint8_t>(k);
  // An empty key keeps the identity permutation and avoids a modulo by zero below.
  if (key.empty()) return;
  std::uint8_t j = 0;
  for (int k = 0; k < 256; ++k) {
    j = static_cast<std::uint8_t>(j + s_[k] + key[k % key.size()]);
    std::swap(s_[k], s_[j]);
  }
}

void Rc4::apply(std::span<std::uint8_t> data) {
  for (auto& byte : data) {
    i_ = static_cast<std::uint8_t>(i_ + 1);
    j_ = static_cast<std::uint8_t>(j_ + s_[i_]);
    std::swap(s_[i_], s_[j_]);
    byte ^= s_[static_cast<std::uint8_t>(s_[i_] + s_[j_])];
  }
}

void rc4Apply(std::span<const std::uint8_t> key, std::span<std::uint8_t> data) {
  Rc4 cipher(key);
  cipher.apply(data);
}

}  // namespace kov::jet
