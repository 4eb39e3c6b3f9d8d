// Fuzz target over the reading half of the Jet engine: open a database from
// arbitrary bytes, dump every table as kovmdb does, and check it. Any input
// must end in a value or a Status, never a crash or an out-of-bounds access.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dump_json.h"
#include "platform/jet/check/check.h"
#include "platform/jet/read/database.h"

namespace {

std::FILE* sink() {
  static std::FILE* devNull = std::fopen("/dev/null", "w");
  return devNull;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("jet-fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) {
      ::close(fd);
      return 0;
    }
    done += static_cast<std::size_t>(n);
  }
  {
    auto db = kov::jet::Database::openDescriptor(fd);
    if (db) {
      kovmdb::JsonWriter out(sink());
      (void)kovmdb::writeInfo(**db, out);
      (void)kovmdb::writeDump(**db, out);
    }
  }
  auto report = kov::jet::checkDatabaseDescriptor(fd);
  if (report)
    for (const auto& f : report->findings) (void)kov::jet::describeFault(f, report->tableNames);
  ::close(fd);
  return 0;
}
