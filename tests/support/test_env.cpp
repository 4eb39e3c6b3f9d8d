/*
 * Shared test helpers: folders named by environment variables, a polling wait that keeps Qt events
 * flowing, whole-file reads and writes, and scope guards. The guards cover environment variables,
 * temporary folders, Wine-style prefixes built inside a TempDir, and the working directory.
 */
#include "test_env.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <system_error>

#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kov::test {
namespace {
fs::path envPath(const char* name) {
  const char* v = std::getenv(name);
  return v ? fs::path(v) : fs::path();
}
}  // namespace

fs::path sharedDir() {
  fs::path p = envPath("KOV_SHARED_DIR");
  std::error_code ec;
  // An unset variable, a missing path, a non-folder or a failed check all give an empty path.
  if (p.empty() || !fs::is_directory(p, ec)) return {};
  return p;
}
fs::path sourceDir() { return envPath("KOV_SOURCE_DIR"); }
fs::path binaryDir() { return envPath("KOV_BINARY_DIR"); }

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // With a zero limit the loop is skipped and done() is asked once. The final ask after the
  // deadline counts a condition met during the last pause.
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    if (QCoreApplication::instance()) {
      // let events run for the whole pause, as the window system expects answers
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return done();
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened leaves the stream failed, which gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& file, const std::string& text, fs::perms mode) {
  // This overload throws when the folders cannot be made. The mode is applied after writing, so a
  // read-only mode does not block the write.
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, mode);
}

void overwriteFile(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Text after the last '\n' is dropped: "b\n\na" gives {"", "b"}. Empty lines are kept.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
  // The old value is saved before the change, so the destructor either restores it or unsets the
  // variable when there was none.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "kovtest-XXXXXX").string();
  // mkdtemp replaces XXXXXX inside tmpl's own buffer, and made points into that buffer.
  char* made = mkdtemp(tmpl.data());
  // Nothing may go on without the folder: a test would work in the current
  // directory instead.
  if (!made) throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
  path_ = made;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // make everything writable again so that removal cannot fail on modes
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Symbolic links are skipped so that their targets' modes are not changed. Errors end the walk
    // quietly, and removal goes on regardless.
    if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

TempPrefix::TempPrefix() {
  // This also makes drive_c. The c: link is relative, so it resolves from dosdevices wherever the
  // prefix lies. Failures throw.
  fs::create_directories(driveC() / "windows");
  fs::create_directories(path() / "dosdevices");
  fs::create_directory_symlink("../drive_c", path() / "dosdevices" / "c:");
  fs::create_directory_symlink("/", path() / "dosdevices" / "z:");
}

void TempPrefix::addDrive(char letter, const fs::path& target) const {
  std::error_code ec;
  fs::create_directories(target, ec);
  // Errors making the target are ignored, but the link is made with the throwing overload, so an
  // existing letter such as c or z throws.
  fs::create_directory_symlink(target, path() / "dosdevices" / (std::string(1, letter) + ":"));
}

WorkingDirectoryGuard::WorkingDirectoryGuard() {
  std::error_code ec;
  saved_ = fs::current_path(ec);
}

WorkingDirectoryGuard::~WorkingDirectoryGuard() {
  // When current_path failed at construction, saved_ is empty and nothing is restored.
  if (!saved_.empty() && ::chdir(saved_.c_str()) != 0) {
    // the folder is gone; stay where we are
  }
}

bool setDosAttributes(const fs::path& path, unsigned bits) {
  char text[16];
  // Lower-case hex with a 0x prefix, e.g. bits 2 give "0x2". n excludes the terminating NUL, so
  // only the text is stored.
  int n = std::snprintf(text, sizeof text, "0x%x", bits);
  return ::setxattr(path.c_str(), "user.DOSATTRIB", text, static_cast<size_t>(n), 0) == 0;
}

}  // namespace kov::test
