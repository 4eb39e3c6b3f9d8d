// --version and --help of Kov2025 and kovmdb: the project's version (or the
// usage) on standard output, answered without a display and without
// touching a prefix; an output that cannot be written is a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_command.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace kov {
namespace {

TEST(VersionTest, BothProgramsAnswerWithoutADisplayOrAPrefix) {
  test::TempDir home;
  const fs::path prefix = home.path() / "prefijo";
  const std::string version = KOV_PROJECT_VERSION;
  const struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string output;  // exact, or the start of it when `prefixOnly`
    bool prefixOnly;
  } rows[] = {
      {"Kov2025 --version", {KOV2025_EXE, "--version"}, "Kov2025 " + version + "\n", false},
      {"kovmdb --version", {KOVMDB_EXE, "--version"}, "kovmdb " + version + "\n", false},
      {"Kov2025 --help", {KOV2025_EXE, "--help"}, "Uso: Kov2025 [--version | --help]\n", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // the X platform with no display: a program that began to start its
    // window would end with an error here
    const test::CommandResult result = test::runCommand(
        {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb",
         "WINEPREFIX=" + prefix.string(), "HOME=" + home.path().string(), r.args[0], r.args[1]},
        {.separateErrors = true});
    EXPECT_EQ(result.exitCode, 0) << result.failure << result.errors;
    if (r.prefixOnly)
      EXPECT_EQ(result.output.substr(0, r.output.size()), r.output) << result.output;
    else
      EXPECT_EQ(result.output, r.output);
    EXPECT_EQ(result.errors, "");
    EXPECT_FALSE(fs::exists(prefix)) << "a prefix was made";
  }
}

TEST(VersionTest, AVersionThatCannotBeWrittenIsAFailure) {
  const struct Row {
    const char* name;
    const char* program;
    std::string errors;
  } rows[] = {
      {"Kov2025", KOV2025_EXE, "Kov2025: no se puede escribir la salida\n"},
      {"kovmdb", KOVMDB_EXE, "kovmdb: no se puede escribir la salida\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const test::CommandResult result = test::runCommand(
        {"sh", "-c", "exec \"$0\" --version >/dev/full", r.program}, {.separateErrors = true});
    EXPECT_EQ(result.exitCode, 1) << result.failure;
    EXPECT_EQ(result.errors, r.errors);
  }
}

}  // namespace
}  // namespace kov
