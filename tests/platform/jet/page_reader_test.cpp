// PageReader: every read gives the page asked for, and scans cost little
// more than the pages they read: in runs when they read most of a stretch
// of the file, in short reads when they read a few pages of each stretch
// (a table whose pages lie among other tables' pages).
#include "platform/jet/read/page_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/jet/write/file_system.h"

namespace kov::jet {
namespace {

constexpr std::uint32_t kPage = kJet4PageSize;

// Pages that each hold their own number; counts what is read of them.
class CountingFile final : public ReadableFile {
 public:
  explicit CountingFile(PageNumber pages) : pages_(pages) {}
  Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
    ++reads_;
    const std::uint64_t end = std::uint64_t{pages_} * kPage;
    const std::size_t n =
        offset >= end
            ? 0
            : static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - offset));
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint64_t at = offset + k;
      const auto page = static_cast<std::uint32_t>(at / kPage);
      buffer[k] = static_cast<std::uint8_t>(page >> (8 * (at % 4)));
    }
    bytes_ += n;
    return n;
  }
  Result<std::uint64_t> size() const override { return std::uint64_t{pages_} * kPage; }
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t reads() const { return reads_; }

 private:
  PageNumber pages_;
  mutable std::uint64_t bytes_ = 0;
  mutable std::uint64_t reads_ = 0;
};

TEST(PageReaderTest, ScansReadLittleMoreThanTheirPages) {
  struct Case {
    const char* name;
    PageNumber every;  // a stretch begins every `every` pages
    PageNumber taken;  // of which the scan reads the first `taken`
    double mostBytes;  // bytes read at most, per byte of the pages asked
    double mostReads;  // reads at most, per page asked
  };
  const Case cases[] = {
      {"todas las páginas", 1, 1, 1.05, 0.1},
      {"tres de cada cuarenta", 40, 3, 2.5, 1.0},
      {"una de cada tres", 3, 1, 1.5, 1.0},
  };
  constexpr PageNumber kPages = 8000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = std::make_shared<CountingFile>(kPages);
    auto pages = PageFile::over(file, kPage);
    ASSERT_TRUE(pages.ok());
    PageReader reader(std::move(*pages), JetVersion::kJet4, 0);
    std::uint64_t asked = 0;
    for (PageNumber start = 0; start < kPages; start += c.every) {
      for (PageNumber n = start; n < start + c.taken && n < kPages; ++n) {
        auto page = reader.read(n);
        ASSERT_TRUE(page.ok());
        std::uint32_t held = 0;
        std::memcpy(&held, (*page)->data(), 4);
        ASSERT_EQ(held, n);
        ++asked;
      }
    }
    EXPECT_LE(file->bytes(), c.mostBytes * asked * kPage)
        << file->bytes() / kPage << " páginas leídas";
    EXPECT_LE(file->reads(), c.mostReads * asked) << file->reads() << " lecturas";
  }
}

}  // namespace
}  // namespace kov::jet
