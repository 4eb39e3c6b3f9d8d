#include "platform/jet/compact/source_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "platform/jet/write/file_system.h"

namespace kov::jet {
namespace {

Result<FileFingerprint> fingerprintOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fileFailure(errno);
  return FileFingerprint::of(st);
}

constexpr std::uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;

// One inotify instance for the whole process, never closed: closing one
// waits for the kernel to retire its watches (15-20 ms), which every run
// would pay. Each watcher is told of the changes since it began, also when
// two watch one file (the kernel gives them one watch).
class Notifier {
 public:
  static Notifier& instance() {
    static Notifier* const notifier = new Notifier;
    return *notifier;
  }

  // A watcher of `path`, or -1 when the system gives none.
  int add(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return -1;
    drain();  // changes before this watcher began are not its own
    const int wd = ::inotify_add_watch(fd_, path.c_str(), kChanges | IN_MASK_ADD);
    if (wd < 0) return -1;
    const int id = next_++;
    watchers_[id] = {wd, false};
    return id;
  }
  void remove(int id) {
    std::lock_guard lock(mutex_);
    auto it = watchers_.find(id);
    if (it == watchers_.end()) return;
    const int wd = it->second.wd;
    watchers_.erase(it);
    for (const auto& [other, w] : watchers_)
      if (w.wd == wd) return;  // still watched
    ::inotify_rm_watch(fd_, wd);
  }
  // Whether the kernel has reported a change to the watcher's file.
  bool changed(int id) {
    std::lock_guard lock(mutex_);
    drain();
    auto it = watchers_.find(id);
    return it == watchers_.end() || it->second.changed;
  }

 private:
  struct Watcher {
    int wd;
    bool changed;
  };

  void drain() {
    alignas(inotify_event) char events[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, events, sizeof events);
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        for (auto& [id, w] : watchers_) {
          // A lost event may be anyone's.
          if ((e->mask & IN_Q_OVERFLOW) || (w.wd == e->wd && (e->mask & kChanges)))
            w.changed = true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

  std::mutex mutex_;
  int fd_ = -1;
  int next_ = 0;
  std::unordered_map<int, Watcher> watchers_;
};

}  // namespace

Result<SourceWatch> SourceWatch::start(const ExclusiveAccess& guard,
                                       const std::filesystem::path& path) {
  const int fd = guard.descriptor();
  // Without inotify (no instance or watch left) the fingerprint alone decides.
  const int watch = Notifier::instance().add(path);
  auto before = fingerprintOf(fd);
  if (!before.ok()) {
    if (watch >= 0) Notifier::instance().remove(watch);
    return before.error();
  }
  return SourceWatch(guard, watch, *before);
}

SourceWatch::SourceWatch(SourceWatch&& other) noexcept
    : guard_(other.guard_), fd_(other.fd_), watch_(other.watch_), before_(other.before_) {
  other.watch_ = -1;
}

SourceWatch::~SourceWatch() {
  if (watch_ >= 0) Notifier::instance().remove(watch_);
}

Result<bool> SourceWatch::unchanged() const {
  if (watch_ >= 0 && Notifier::instance().changed(watch_)) return false;
  auto now = fingerprintOf(fd_);
  if (!now.ok()) return now.error();
  return *now == before_;
}

}  // namespace kov::jet
