// FileFingerprint: what identifies a file's content without reading it. A
// program that writes the file, or puts another in its place, changes at
// least one of these (device, inode, size, modification and change times).
#pragma once

#include <sys/stat.h>

namespace kov::jet {

struct FileFingerprint {
  unsigned long long device = 0, inode = 0, size = 0;
  long long modifiedNs = 0, changedNs = 0;

  static FileFingerprint of(const struct stat& st) {
    FileFingerprint f;
    f.device = st.st_dev;
    f.inode = st.st_ino;
    f.size = static_cast<unsigned long long>(st.st_size);
    f.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    f.changedNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return f;
  }
  friend bool operator==(const FileFingerprint&, const FileFingerprint&) = default;
};

}  // namespace kov::jet
