/*
 * Turns a database's stat into the ownership its copy must take, or into a refusal: a kIoError
 * whose ReplaceDetail callers read back through replaceDetailOf to tell refusals from plain I/O
 * failures.
 */
#include "platform/jet/compact/replacement.h"

#include <cerrno>
#include <memory>

namespace kov::jet {

Error replaceRefused(ReplaceRefusal refusal, std::uint64_t names) {
  Error e(ErrorCode::kIoError, std::string());
  e.setDetail(std::make_shared<ReplaceDetail>(refusal, names));
  return e;
}

Result<FileOwnership> replacementOwnership(const struct stat& st) {
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return replaceRefused(ReplaceRefusal::kReadOnly);
  if (st.st_nlink > 1) return replaceRefused(ReplaceRefusal::kOtherNames, st.st_nlink);
  return FileOwnership{st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
}

Status takeOwnership(TemporaryFile& file, const FileOwnership& ownership) {
  Status s = file.setOwnership(ownership);
  // Only EPERM counts as a refusal; any other failure is returned as the system gave it.
  if (!s.ok() && s.systemError() == EPERM) return replaceRefused(ReplaceRefusal::kOwner);
  return s;
}

}  // namespace kov::jet
