/*
 * Records each start together with the namespace's current directory and answers with a made-up id
 * or the set failure; records each activation before matching it against the running titles.
 */
#include "recording_processes.h"

#include "platform/winfs/winfs.h"

namespace kov {

Result<std::int64_t> RecordingProcesses::start(const QString& windowsPath) {
  starts_.push_back({windowsPath, fs_.currentDirectory()});
  if (startFailure_) return *startFailure_;
  // Ids count up from 100001, so the third start answers 100003; a failed start is recorded too
  // and still uses up its number.
  return std::int64_t{100000} + starts_.size();
}

Status RecordingProcesses::activate(const QString& title) {
  activations_ << title;
  if (runningTitles_.contains(title)) return Status::OK();
  for (const QString& running : runningTitles_) {
    if (running.startsWith(title)) return Status::OK();
  }
  return Error::runtime(kErrInvalidCall);  // as the real service answers no match
}

}  // namespace kov
