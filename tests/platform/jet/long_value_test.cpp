// Long values: inline, one LVAL row, chains of rows, and chains that break.
#include "platform/jet/fault_text.h"
#include "platform/jet/read/long_value.h"

#include <gtest/gtest.h>

#include <string>

#include "page_fixture.h"

namespace kov::jet {
namespace {

using test_pages::dataPage;
using test_pages::Page;
using test_pages::PagesFile;

// Builds a 12-byte long-value header: the length with `kind` in its top byte, then the pointer,
// then four zero bytes, then any inline data. A length of 2^24 or more would run into the kind
// byte.
Page header(std::uint32_t length, std::uint8_t kind, std::uint32_t pointer,
            const std::string& inlineData = {}) {
  Page h(12, 0);
  putU32(h, 0, length | (std::uint32_t{kind} << 24));
  putU32(h, 4, pointer);
  h.insert(h.end(), inlineData.begin(), inlineData.end());
  return h;
}

// Builds one row of a chain: the pointer to the next row (0 at the end), then this row's data.
Page piece(std::uint32_t next, const std::string& data) {
  Page p(4, 0);
  putU32(p, 0, next);
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

TEST(LongValueTest, ValuesAreFollowed) {
  const Page single(std::begin("one row value"), std::end("one row value") - 1);
  // Page 2 holds a single-row value, then the chain's first row leading to page 3, then a row that
  // points to itself. Page 3 holds the chain's last row.
  const std::map<PageNumber, Page> pages = {
      {2, dataPage(data_page::kLongValueOwner,
                   {single, piece(makeRowPointer(3, 0), "chain "), piece(makeRowPointer(2, 2), "x")})},
      {3, dataPage(data_page::kLongValueOwner, {piece(0, "value!")})}};
  PagesFile file(4, pages);
  struct Case {
    const char* name;
    Page slot;
    const char* value;  // or null for a failure
    FaultKind kind;     // of the failure
    PageNumber page;    // where the failure shows
  };
  // A 13-byte single row read with length 3 gives "one". The chain gives "chain " then "value!",
  // 12 bytes, so asking it for 40 runs out at its end. Starting at slot 2 comes straight back to
  // slot 2.
  const Case cases[] = {
      {"inline", header(5, long_value::kInline, 0, "hello"), "hello", {}, 0},
      {"single row, longer than the value", header(3, long_value::kSingleRow, makeRowPointer(2, 0)),
       "one", {}, 0},
      {"chain over two pages", header(12, long_value::kChain, makeRowPointer(2, 1)), "chain value!",
       {}, 0},
      {"inline shorter than its length", header(9, long_value::kInline, 0, "abc"), nullptr,
       FaultKind::kLongValueLength, 7},
      {"single row shorter than the length", header(99, long_value::kSingleRow, makeRowPointer(2, 0)),
       nullptr, FaultKind::kLongValueLength, 2},
      {"chain that ends early", header(40, long_value::kChain, makeRowPointer(2, 1)), nullptr,
       FaultKind::kLongValueLength, 7},
      {"chain that loops", header(40, long_value::kChain, makeRowPointer(2, 2)), nullptr,
       FaultKind::kChainLoop, 2},
      {"pointer past the end", header(4, long_value::kSingleRow, makeRowPointer(50, 0)), nullptr,
       FaultKind::kPageOutsideFile, 50},
      {"header cut short", Page{1, 2, 3}, nullptr, FaultKind::kLongValueHeader, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults in the header, in inline data and in a chain that ends early are reported at this
    // page 7. A short single row, a loop and a page outside the file are reported at the page
    // involved: 2, 2 and 50.
    auto v = readLongValue(file.reader(), c.slot, 7);
    if (c.value) {
      ASSERT_TRUE(v.ok()) << describeStatus(v.status());
      EXPECT_EQ(std::string(v->begin(), v->end()), c.value);
    } else {
      ASSERT_FALSE(v.ok());
      EXPECT_EQ(v.status().code(), ErrorCode::kCorrupt);
      const Fault* f = faultOf(v.status());
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->kind, c.kind) << describeStatus(v.status());
      EXPECT_EQ(f->page, c.page) << describeStatus(v.status());
    }
  }
}

}  // namespace
}  // namespace kov::jet
