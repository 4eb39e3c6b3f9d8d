#include "platform/jet/compact/source_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/jet/write/file_system.h"

namespace kov::jet {
namespace {

Result<FileFingerprint> fingerprintOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fileFailure(errno);
  return FileFingerprint::of(st);
}

constexpr std::uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;

}  // namespace

Result<SourceWatch> SourceWatch::start(const ExclusiveAccess& guard,
                                       const std::filesystem::path& path) {
  const int fd = guard.descriptor();
  // Without inotify (no instance left) the fingerprint alone decides.
  int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notify >= 0 && ::inotify_add_watch(notify, path.c_str(), kChanges) < 0) {
    ::close(notify);
    notify = -1;
  }
  auto before = fingerprintOf(fd);
  if (!before.ok()) {
    if (notify >= 0) ::close(notify);
    return before.error();
  }
  return SourceWatch(guard, notify, *before);
}

SourceWatch::SourceWatch(SourceWatch&& other) noexcept
    : guard_(other.guard_), fd_(other.fd_), notify_(other.notify_), before_(other.before_) {
  other.notify_ = -1;
}

SourceWatch::~SourceWatch() {
  if (notify_ >= 0) ::close(notify_);
}

Result<bool> SourceWatch::unchanged() const {
  if (notify_ >= 0) {
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(notify_, events, sizeof events);
    if (n > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        if (e->mask & kChanges) return false;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }
  auto now = fingerprintOf(fd_);
  if (!now.ok()) return now.error();
  return *now == before_;
}

}  // namespace kov::jet
