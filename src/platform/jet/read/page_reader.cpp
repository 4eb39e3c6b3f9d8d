#include "platform/jet/read/page_reader.h"

#include <cstdio>
#include <string>

#include "platform/jet/format/corruption.h"
#include "platform/jet/format/rc4.h"

namespace kov::jet {

std::string hexByte(unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", value & 0xFFu);
  return buf;
}

const char* pageTypeName(std::uint8_t type) {
  switch (type) {
    case page_type::kHeader: return "cabecera o vacía";
    case page_type::kData: return "datos";
    case page_type::kTableDef: return "definición de tabla";
    case page_type::kIndexNode: return "nodo de índice";
    case page_type::kIndexLeaf: return "hoja de índice";
    case page_type::kUsageBitmap: return "mapa de uso";
    case page_type::kFreedTableDef: return "definición de tabla liberada";
    case page_type::kFreedData: return "datos liberada";
    default: return "desconocido";
  }
}

PageReader::PageReader(PageFile file, JetVersion version, std::uint32_t databaseKey)
    : file_(std::move(file)), version_(version), databaseKey_(databaseKey) {
  cache_.resize(kCacheSlots);
}

Result<PageBuffer> PageReader::read(PageNumber n) const {
  ++clock_;
  Slot* victim = &cache_[0];
  for (Slot& slot : cache_) {
    if (slot.buffer && slot.page == n) {
      slot.lastUse = clock_;
      return slot.buffer;
    }
    if (!slot.buffer || slot.lastUse < victim->lastUse) victim = &slot;
    if (!victim->buffer) break;
  }
  auto page = std::make_shared<std::vector<std::uint8_t>>(file_.pageSize());
  Status s = file_.readPage(n, std::span<std::uint8_t>(*page));
  if (!s) return std::move(s).error();
  if (databaseKey_ != 0 && n != 0) {
    const std::uint32_t k = databaseKey_ ^ n;
    const std::uint8_t key[4] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8),
                                 static_cast<std::uint8_t>(k >> 16),
                                 static_cast<std::uint8_t>(k >> 24)};
    rc4Apply(key, *page);
  }
  victim->page = n;
  victim->buffer = page;
  victim->lastUse = clock_;
  return PageBuffer(page);
}

Result<PageBuffer> PageReader::readTyped(PageNumber n, std::uint8_t type, const char* what) const {
  auto page = read(n);
  if (!page) return page.error();
  const std::uint8_t actual = (**page)[0];
  if (actual != type)
    return corruptPage(n, std::string("se esperaba una página de ") + pageTypeName(type) + " (" +
                              what + ") y es de tipo " + hexByte(actual) + " (" +
                              pageTypeName(actual) + ")");
  return page;
}

}  // namespace kov::jet
