// What replacing a database by a mended copy requires: the copy takes the
// database's owner, group and permissions, or the database is left as it is.
// A read-only database is not written (as Windows refuses to write a file
// with the read-only attribute, whoever asks), and neither is one with other
// names (hard links): they would keep the damaged file.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/jet/write/file_system.h"
#include "platform/status.h"

namespace kov::jet {

enum class ReplaceRefusal {
  kReadOnly,    // no write permission bit
  kOtherNames,  // the file has other names (hard links)
  kOwner,       // its owner or group cannot be given to the copy
};

// Attached to a refusal to replace a database.
class ReplaceDetail : public ErrorDetail {
 public:
  ReplaceDetail(ReplaceRefusal refusal, std::uint64_t names) : refusal(refusal), names(names) {}
  ReplaceRefusal refusal;
  std::uint64_t names;  // kOtherNames: the names the file has
};

inline const ReplaceDetail* replaceDetailOf(const Status& s) {
  return dynamic_cast<const ReplaceDetail*>(s.detail());
}

// The refusal as an Error (kPermissionDenied-like: kIoError with the detail).
Error replaceRefused(ReplaceRefusal refusal, std::uint64_t names = 0);

// The ownership the copy must be given to replace the file described by
// `st`, or the refusal.
Result<FileOwnership> replacementOwnership(const struct stat& st);

// Gives `file` the ownership; the refusal (kOwner) when the system does not
// allow it.
Status takeOwnership(TemporaryFile& file, const FileOwnership& ownership);

}  // namespace kov::jet
