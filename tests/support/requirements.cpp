/*
 * Decides whether a missing requirement fails or skips the test, depending on whether the
 * environment variable CI is set and not empty, and names what is missing from the shared folder
 * and its Jet fixtures.
 */
#include "requirements.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <system_error>

#include "test_env.h"

namespace kov::test {
namespace {

// GTEST_SKIP and FAIL return from the function they are written in: this one.
void record(const std::string& missing, const std::source_location& where) {
  // Points the failure or skip message at the caller's line rather than at this file.
  const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()),
                                     "la prueba lo necesita aquí");
  if (requirementsEnforced())
    FAIL() << missing << " (CI está definida: lo que falta hace fallar la prueba)";
  // Reached only when requirements are not enforced, since FAIL() returns before this line.
  GTEST_SKIP() << missing;
}

}  // namespace

bool requirementsEnforced() {
  const char* ci = std::getenv("CI");
  // Set but empty, as with CI=, counts as not set.
  return ci && *ci;
}

bool available(const std::string& missing, std::source_location where) {
  if (missing.empty()) return true;
  record(missing, where);
  return false;
}

std::string missingSharedDir() {
  if (sharedDir().empty()) return "falta ../shared (KOV_SHARED_DIR no nombra una carpeta)";
  return {};
}

std::string missingJetFixtures() {
  // A missing shared folder is reported as such, not as missing fixtures.
  if (std::string missing = missingSharedDir(); !missing.empty()) return missing;
  std::error_code ec;
  if (!std::filesystem::is_directory(sharedDir() / "fixtures/jet", ec))
    return "falta ../shared/fixtures/jet";
  return {};
}

}  // namespace kov::test
