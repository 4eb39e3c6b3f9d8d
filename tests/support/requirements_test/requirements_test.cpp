// The rule of requirements.h seen from outside: this binary runs its own
// disabled cases as a child process, with the environment variable CI set and
// not, and reads how they ended.
#include "requirements.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "run_command.h"

namespace kov::test {
namespace {

// The cases the child runs (disabled here: they end skipped or failed).
TEST(RequirementsCase, DISABLED_MissingEndsTheTest) {
  KOV_REQUIRE(std::string("falta el lector X"));
  std::printf("siguió sin el lector X\n");
}

class RequirementsSetUpCase : public ::testing::Test {
 protected:
  void SetUp() override { KOV_REQUIRE(std::string("falta la carpeta Z")); }
};

TEST_F(RequirementsSetUpCase, DISABLED_MissingInSetUpEndsTheTest) {
  std::printf("siguió sin la carpeta Z\n");
}

TEST(RequirementsCase, DISABLED_MissingInPartLeavesOutItsChecks) {
  if (available("falta el lector Y")) std::printf("usó el lector Y\n");
  std::printf("comprobó lo demás\n");
}

TEST(RequirementsCase, DISABLED_NothingMissingRunsOn) {
  KOV_REQUIRE(std::string());
  std::printf("siguió con todo\n");
}

TEST(RequirementsTest, MissingFailsUnderCiAndIsSkippedElsewhere) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  struct Case {
    const char* test;
    const char* ci;
    int exitCode;
    const char* outcome;  // GoogleTest's word for the test
    const char* reason;   // given with the outcome; nullptr: none
    const char* printed;  // by the case after the requirement; nullptr: nothing
  } cases[] = {
      {"RequirementsCase.DISABLED_MissingEndsTheTest", "", 0, "[  SKIPPED ]", "falta el lector X",
       nullptr},
      {"RequirementsCase.DISABLED_MissingEndsTheTest", "1", 1, "[  FAILED  ]", "falta el lector X",
       nullptr},
      {"RequirementsSetUpCase.DISABLED_MissingInSetUpEndsTheTest", "", 0, "[  SKIPPED ]",
       "falta la carpeta Z", nullptr},
      {"RequirementsSetUpCase.DISABLED_MissingInSetUpEndsTheTest", "true", 1, "[  FAILED  ]",
       "falta la carpeta Z", nullptr},
      {"RequirementsCase.DISABLED_MissingInPartLeavesOutItsChecks", "", 0, "[  SKIPPED ]",
       "falta el lector Y", "comprobó lo demás"},
      {"RequirementsCase.DISABLED_MissingInPartLeavesOutItsChecks", "1", 1, "[  FAILED  ]",
       "falta el lector Y", "comprobó lo demás"},
      {"RequirementsCase.DISABLED_NothingMissingRunsOn", "", 0, "[       OK ]", nullptr,
       "siguió con todo"},
      {"RequirementsCase.DISABLED_NothingMissingRunsOn", "1", 0, "[       OK ]", nullptr,
       "siguió con todo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.test) + ", CI='" + c.ci + "'");
    const CommandResult r = runCommand(
        {self, "--gtest_also_run_disabled_tests", std::string("--gtest_filter=") + c.test},
        {.environment = {{"CI", c.ci}}});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output << r.failure;
    EXPECT_NE(r.output.find(std::string(c.outcome) + " " + c.test), std::string::npos) << r.output;
    if (c.reason) {
      EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
    }
    if (c.printed) {
      EXPECT_NE(r.output.find(c.printed), std::string::npos) << r.output;
    }
    EXPECT_EQ(r.output.find("siguió sin"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("usó el lector Y"), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace kov::test
