// The text forms of dump values: Jet dates and JSON escaping.
#include "dump_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kovmdb {
namespace {

TEST(DumpJsonTest, JetDatesFormat) {
  struct Case {
    double days;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "1899-12-30T00:00:00"},
      {1.5, "1899-12-31T12:00:00"},
      {-1.25, "1899-12-29T06:00:00"},  // before the epoch the fraction still counts forward
      {34550.0, "1994-08-04T00:00:00"},
      {44568.5 + 1.5 / 86400.0, "2022-01-07T12:00:01.500"},
      {2.0 - 0.0001 / 86400.0, "1900-01-01T00:00:00"},  // rounds to the next day
      {2958465.0, "9999-12-31T00:00:00"},
      {-657434.0, "0100-01-01T00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    EXPECT_EQ(formatJetDate(c.days), c.text);
  }
  EXPECT_EQ(formatJetDate(3e6), "");
  EXPECT_EQ(formatJetDate(-1e9), "");
  EXPECT_EQ(formatJetDate(std::numeric_limits<double>::quiet_NaN()), "");
}

TEST(DumpJsonTest, StringsAreEscaped) {
  EXPECT_EQ(jsonQuote("a\"b\\c\nd\x01\xC3\xB1"), "\"a\\\"b\\\\c\\nd\\u0001\xC3\xB1\"");
}

}  // namespace
}  // namespace kovmdb
