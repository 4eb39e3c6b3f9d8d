// What a test needs from the machine and may find missing: the independent
// readers (mdbtools, node with mdb-reader) and the shared fixtures (../shared).
// One rule for all of them: where the environment variable CI is set (not
// empty) a missing one fails the test; elsewhere the test is marked skipped
// with the reason, never passed in silence.
#pragma once

#include <filesystem>
#include <source_location>
#include <string>

namespace kov::test {

// True where CI is set and not empty: every requirement must be met.
bool requirementsEnforced();

// True when `missing` is empty (what the caller needs is there). Otherwise
// records, at `where`, a fatal failure (under CI) or a skip, with `missing`
// as the reason, and returns false: the caller then ends the test (see
// KOV_REQUIRE) or leaves out the checks that needed it.
bool available(const std::string& missing,
               std::source_location where = std::source_location::current());

// Empty when ../shared (KOV_SHARED_DIR) is there, else what is missing.
std::string missingSharedDir();
// Empty when ../shared/fixtures/jet is there, else what is missing.
std::string missingJetFixtures();

}  // namespace kov::test

// Ends the test, or the SetUp() it is written in, when `missing` is not
// empty: failed under CI, skipped elsewhere.
#define KOV_REQUIRE(missing)                      \
  do {                                            \
    if (!::kov::test::available(missing)) return; \
  } while (false)
