// Running a program from a test and collecting what it wrote and how it
// ended. One runner for every test: readers, tools, helpers and copies of the
// test program itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kov::test {

struct CommandOptions {
  bool separateErrors = false;              // stderr in `errors` rather than in `output`
  std::filesystem::path workingDirectory{};  // empty: this process's
  std::map<std::string, std::string> environment{};  // set over this process's environment
  std::chrono::milliseconds timeout = std::chrono::minutes(2);  // then the program is killed
};

struct CommandResult {
  int exitCode = -1;    // -1 when it did not exit by itself (see failure)
  std::string output;   // stdout, with stderr unless separateErrors
  std::string errors;   // stderr when separateErrors
  std::string failure;  // why it did not run to its end: not started, killed, timed out
};

// Runs `args` (no shell; args[0] is looked up in PATH) and waits for it.
CommandResult runCommand(const std::vector<std::string>& args, const CommandOptions& options = {});

}  // namespace kov::test
