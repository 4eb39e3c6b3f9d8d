// Test helpers shared by every test binary: the reference material folder,
// and temporary Wine-style prefixes.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kov::test {

// ../shared beside the checkout (KOV_SHARED_DIR), or empty when absent.
// Tests that need it call GTEST_SKIP() with a clear message when it is empty.
std::filesystem::path sharedDir();
// The source tree (KOV_SOURCE_DIR) and build tree (KOV_BINARY_DIR).
std::filesystem::path sourceDir();
std::filesystem::path binaryDir();

// Polls `done` every 20 ms (letting Qt events run when there is an
// application object) until it holds or `limit` passes; its last answer.
bool waitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

// The whole content of `file` (empty when it cannot be read).
std::string readFile(const std::filesystem::path& file);

// Writes `text` to `file` (making its folders) and gives it `mode`.
void writeFile(const std::filesystem::path& file, const std::string& text,
               std::filesystem::perms mode = std::filesystem::perms(0644));

// Writes `bytes` over the content of `file` (made when missing), its mode as it is.
void overwriteFile(const std::filesystem::path& file, const std::string& bytes);

// The lines of `text` (each ended by '\n'), sorted.
std::vector<std::string> sortedLines(const std::string& text);

// Sets (or, with nullopt, unsets) an environment variable for the scope;
// the old value comes back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A temporary folder, removed with everything below it on destruction. When
// it cannot be made the constructor throws std::system_error with the reason
// (GoogleTest reports it as the test's failure).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A temporary Wine-style prefix: drive_c/windows, dosdevices/c: -> ../drive_c,
// dosdevices/z: -> /. Sets nothing in the environment.
class TempPrefix {
 public:
  TempPrefix();
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path driveC() const { return path() / "drive_c"; }
  // Adds dosdevices/<letter>: pointing at `target` (made when missing).
  void addDrive(char letter, const std::filesystem::path& target) const;

 private:
  TempDir dir_;
};

// Puts the process back in the working directory it had when constructed
// (services that keep a current directory move the process).
class WorkingDirectoryGuard {
 public:
  WorkingDirectoryGuard();
  ~WorkingDirectoryGuard();
  WorkingDirectoryGuard(const WorkingDirectoryGuard&) = delete;
  WorkingDirectoryGuard& operator=(const WorkingDirectoryGuard&) = delete;

 private:
  std::filesystem::path saved_;
};

// Sets the DOS attribute bits of `path` as Wine stores them (the
// user.DOSATTRIB extended attribute, text "0x2"). False when the file
// system refuses user attributes (tmpfs may), so the caller can skip.
bool setDosAttributes(const std::filesystem::path& path, unsigned bits);

}  // namespace kov::test
