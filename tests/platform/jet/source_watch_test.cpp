// SourceWatch: a write to the watched file is seen; watches of one file
// begun at different times each see only what came after their own start,
// and one ending leaves the others watching.
#include "platform/jet/compact/source_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <utility>

#include "test_env.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;

void writeByte(const fs::path& path, char byte) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, &byte, 1, 100), 1);
  ::close(fd);
}

bool unchanged(const SourceWatch& w) {
  auto r = w.unchanged();
  EXPECT_TRUE(r.ok());
  return r.ok() && *r;
}

TEST(SourceWatchTest, EachWatchSeesTheWritesSinceItsOwnStart) {
  test::TempDir dir;
  const fs::path db = dir.path() / "Gen25.mdb";
  std::ofstream(db, std::ios::binary) << std::string(8192, 'x');
  auto guard = ExclusiveAccess::acquire(db);
  ASSERT_TRUE(guard.ok()) << guard.status().message();

  auto started = SourceWatch::start(*guard, db);
  ASSERT_TRUE(started.ok());
  std::optional<SourceWatch> first(std::move(*started));
  EXPECT_TRUE(unchanged(*first));
  writeByte(db, 'a');
  EXPECT_FALSE(unchanged(*first));

  // Begun after the write: nothing changed for it, while the first keeps
  // what it saw.
  auto second = SourceWatch::start(*guard, db);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(unchanged(*second));
  EXPECT_FALSE(unchanged(*first));

  // The first ending does not blind the second.
  first.reset();
  EXPECT_TRUE(unchanged(*second));
  writeByte(db, 'b');
  EXPECT_FALSE(unchanged(*second));

  // A watch after all of them sees a quiet file as unchanged.
  auto third = SourceWatch::start(*guard, db);
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(unchanged(*third));
}

}  // namespace
}  // namespace kov::jet
