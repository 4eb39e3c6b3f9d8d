// Name patterns as Windows matches them.

#include "platform/winfs/wildcard.h"

#include <gtest/gtest.h>

namespace {

// The rows pin down the matching rules. "*.*" also matches a name with no dot. "*." matches only
// dotless names. "ZUM25.*" accepts a bare "ZUM25" but not "ZUM250". Letter case is ignored,
// including for Ñ. "?" must take exactly one character, so "UM25.MDB" is one short.
TEST(WildcardTest, MatchesAsWindowsDoes) {
  struct Row {
    const char* pattern;
    const char* name;
    bool match;
  } rows[] = {
      {"*.*", "KOV2025.EXE", true},
      {"*.*", "SINPUNTO", true},
      {"*", ".", true},
      {"*.mdb", "ZUM25.MDB", true},
      {"*.mdb", "ZUM25.MDB.bak", false},
      {"ZUM25.*", "zum25.mdb", true},
      {"ZUM25.*", "ZUM25", true},
      {"ZUM25.*", "ZUM250", false},
      {"*.", "SINPUNTO", true},
      {"*.", "con.punto", false},
      {"?UM25.MDB", "ZUM25.MDB", true},
      {"?UM25.MDB", "UM25.MDB", false},
      {"Año*", "AÑO 2025", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
  };
  // SCOPED_TRACE names the pattern and name of a failing row.
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.pattern) + " / " + r.name);
    EXPECT_EQ(kov::wildcardMatch(QString::fromUtf8(r.pattern), QString::fromUtf8(r.name)), r.match);
  }
}

// Brackets count as literal text, so "[a].mdb" is not a pattern.
TEST(WildcardTest, OnlyStarAndQuestionMarkAreWildcards) {
  EXPECT_TRUE(kov::isWildcardPattern("*.MDB"));
  EXPECT_TRUE(kov::isWildcardPattern("A?"));
  EXPECT_FALSE(kov::isWildcardPattern("[a].mdb"));
}

}  // namespace
