// Test helpers shared by every test binary: the reference material folder,
// and temporary Wine-style prefixes.
#pragma once

#include <filesystem>
#include <string>

namespace kov::test {

// ../shared beside the checkout (KOV_SHARED_DIR), or empty when absent.
// Tests that need it call GTEST_SKIP() with a clear message when it is empty.
std::filesystem::path sharedDir();
// The source tree (KOV_SOURCE_DIR) and build tree (KOV_BINARY_DIR).
std::filesystem::path sourceDir();
std::filesystem::path binaryDir();

// A temporary folder, removed with everything below it on destruction.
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

}  // namespace kov::test
