// The settings file service against the reference cases recorded from the
// real functions, plus the file-level guarantees (location, atomic rewrite).

#include "platform/profile/profile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>

#include <sys/stat.h>

#include "platform/winfs/winfs.h"
#include "requirements.h"
#include "test_env.h"

namespace fs = std::filesystem;
using kov::IniFileProfile;
using kov::WinFs;

namespace {

// JSON strings of the corpus stand for bytes, one character per byte.
std::optional<QByteArray> bytesOf(const QJsonValue& v) {
  // JSON null stands for an absent argument, not an empty one. toLatin1 turns each character from
  // U+0000 to U+00FF back into one byte.
  if (v.isNull()) return std::nullopt;
  return v.toString().toLatin1();
}

QJsonArray loadCases(const char* file) {
  fs::path path = kov::test::sharedDir() / "conformance" / "profile" / file;
  QFile f(QString::fromStdString(path.string()));
  // A missing or unreadable corpus gives an empty array, which the tests' ASSERT_FALSE(isEmpty())
  // reports instead of passing with no cases.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object().value("cases").toArray();
}

QByteArray readAll(const fs::path& p) {
  // The file is read in binary mode, so CR LF line ends are compared byte for byte.
  std::ifstream in(p, std::ios::binary);
  return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

void writeAll(const fs::path& p, const QByteArray& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.constData(), bytes.size());
}

// One case's world: a fresh prefix and the service over it.
struct World {
  // Declaration order matters: fs is built over prefix, and profile over fs.
  kov::test::TempPrefix prefix;
  WinFs fs{prefix.path()};
  IniFileProfile profile{fs};
  fs::path windowsDir() const { return prefix.driveC() / "windows"; }

  // Lays down the starting state ("file" / "before" of a case).
  void place(const QJsonValue& before) const {
    // A null value means the case starts with no settings file. "directory" puts a folder where
    // the file would be; otherwise "hex" gives the exact starting bytes.
    if (before.isNull()) return;
    QJsonObject o = before.toObject();
    fs::path target = windowsDir() / o.value("name").toString().toStdString();
    if (o.value("directory").toBool()) {
      fs::create_directory(target);
    } else {
      writeAll(target, QByteArray::fromHex(o.value("hex").toString().toLatin1()));
    }
  }

  // The entries of the Windows directory named KOV.Ini in any letter case.
  QStringList settingsEntries() const {
    QStringList names;
    // Matching the name without regard to case finds the file whatever case the service gave it.
    // It also shows when two names differ only in case; the write test demands exactly one.
    for (const auto& e : fs::directory_iterator(windowsDir())) {
      QString n = QString::fromStdString(e.path().filename().string());
      if (n.compare("KOV.Ini", Qt::CaseInsensitive) == 0) names.append(n);
    }
    return names;
  }

  void expectLookup(const QJsonObject& l) const {
    QJsonObject expect = l.value("expect").toObject();
    // "file" is dereferenced without a check, so every lookup in the corpus must name a file. The
    // hex is upper-cased because QByteArray::toHex gives lower case.
    QByteArray got = profile.readBytes(bytesOf(l.value("section")), bytesOf(l.value("key")),
                                       bytesOf(l.value("default")), l.value("size").toInt(),
                                       *bytesOf(l.value("file")));
    EXPECT_EQ(got.size(), expect.value("n").toInt());
    EXPECT_EQ(got.toHex().toUpper(), expect.value("hex").toString().toLatin1());
  }
};

class ProfileConformanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KOV_REQUIRE(kov::test::missingSharedDir());
  }
};

TEST_F(ProfileConformanceTest, EveryReadCaseGivesTheRecordedAnswer) {
  QJsonArray cases = loadCases("read_cases.json");
  ASSERT_FALSE(cases.isEmpty());
  for (const QJsonValue& c : cases) {
    QJsonObject kase = c.toObject();
    SCOPED_TRACE(kase.value("id").toString().toStdString() + " " +
                 kase.value("title").toString().toStdString());
    // Each case gets a fresh World, so no file left by one case reaches the next.
    World world;
    world.place(kase.value("file"));
    int index = 0;
    for (const QJsonValue& l : kase.value("lookups").toArray()) {
      SCOPED_TRACE("lookup " + std::to_string(index++));
      world.expectLookup(l.toObject());
    }
  }
}

TEST_F(ProfileConformanceTest, EveryWriteCaseGivesTheRecordedResultsAndFile) {
  QJsonArray cases = loadCases("write_cases.json");
  ASSERT_FALSE(cases.isEmpty());
  for (const QJsonValue& c : cases) {
    QJsonObject kase = c.toObject();
    SCOPED_TRACE(kase.value("id").toString().toStdString() + " " +
                 kase.value("title").toString().toStdString());
    World world;
    world.place(kase.value("before"));
    int index = 0;
    for (const QJsonValue& s : kase.value("steps").toArray()) {
      SCOPED_TRACE("step " + std::to_string(index++));
      QJsonObject step = s.toObject();
      // Any op other than "write" is treated as a lookup. A lookup sees the file as the earlier
      // steps of the same case left it.
      if (step.value("op").toString() == "write") {
        bool ok = world.profile.writeBytes(bytesOf(step.value("section")), bytesOf(step.value("key")),
                                           bytesOf(step.value("value")),
                                           *bytesOf(step.value("file")));
        // Only whether the recorded return value is zero matters, since writeBytes gives a bool.
        EXPECT_EQ(ok ? 1 : 0, step.value("expect").toObject().value("ret").toInt() != 0 ? 1 : 0);
      } else {
        world.expectLookup(step);
      }
    }
    QJsonValue after = kase.value("after");
    QStringList entries = world.settingsEntries();
    // A null "after" means that no entry of any letter case may remain.
    if (after.isNull()) {
      EXPECT_TRUE(entries.isEmpty());
      continue;
    }
    QJsonObject a = after.toObject();
    // Exactly one entry must remain, and it must carry the recorded letter case of the name.
    ASSERT_EQ(entries.size(), 1) << entries.join(", ").toStdString();
    EXPECT_EQ(entries.first(), a.value("name").toString());
    fs::path stored = world.windowsDir() / entries.first().toStdString();
    if (a.value("directory").toBool()) {
      EXPECT_TRUE(fs::is_directory(stored));
    } else {
      EXPECT_EQ(readAll(stored).toHex().toUpper(), a.value("hex").toString().toLatin1());
    }
  }
}

// ---- Beyond the corpus --------------------------------------------------------

TEST(ProfileTest, BareNameLiesInTheWindowsDirectoryAndPathsAreMapped) {
  // A bare file name lands in the Windows directory of the prefix.
  World world;
  ASSERT_TRUE(world.profile.write("General", "PathDatos", "C:\\KOV\\", "KOV.Ini"));
  EXPECT_TRUE(fs::is_regular_file(world.windowsDir() / "KOV.Ini"));

  // The host folder is named Kov, so C:\KOV\otro.ini must be matched ignoring case. The read then
  // uses lower case for section, key and path and still finds "1".
  fs::create_directories(world.prefix.driveC() / "Kov");
  ASSERT_TRUE(world.profile.write("A", "B", "1", "C:\\KOV\\otro.ini"));
  EXPECT_TRUE(fs::is_regular_file(world.prefix.driveC() / "Kov" / "otro.ini"));
  EXPECT_EQ(world.profile.read("a", "b", "", 250, "c:\\kov\\OTRO.INI"), "1");
}

TEST(ProfileTest, TextLevelCrossesAsCp1252) {
  World world;
  // Ñ and € cross as the cp1252 bytes \xD1 and \x80. A new file starts with the section header,
  // and every line ends in CR LF.
  ASSERT_TRUE(world.profile.write("General", "PathDatos", "C:\\AÑO 2025 €\\", "KOV.Ini"));
  EXPECT_EQ(readAll(world.windowsDir() / "KOV.Ini"),
            QByteArray("[General]\r\nPathDatos=C:\\A\xD1O 2025 \x80\\\r\n"));
  EXPECT_EQ(world.profile.read("General", "PathDatos", "", 250, "KOV.Ini"), "C:\\AÑO 2025 €\\");
}

TEST(ProfileTest, NullSectionOrKeyListsNamesEachFollowedByANul) {
  World world;
  // "suelta" lies before any section and is never listed. "SinValor" has no '=' yet is still
  // listed as a key of General.
  writeAll(world.windowsDir() / "KOV.Ini",
           "suelta=1\r\n[General]\r\nPathAplicacion=C:\\KOV\\\r\nSinValor\r\n[Otra]\r\nX=1\r\n");
  // With size 10 the list is held to 10 - 2 = 8 bytes, exactly "General\0". A missing section
  // gives empty bytes, not the default "x".
  struct Row {
    const char* name;
    std::optional<QByteArray> section;
    int size;
    QByteArray expected;
  } rows[] = {
      {"sections", std::nullopt, 100, QByteArray("General\0Otra\0", 13)},
      {"sections cut: size - 2", std::nullopt, 10, QByteArray("General\0", 8)},
      {"keys of a section", QByteArray("general"), 100, QByteArray("PathAplicacion\0SinValor\0", 24)},
      {"keys of a missing section", QByteArray("Nada"), 100, QByteArray()},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // When section is null, a non-null key is passed to show that it is ignored.
    QByteArray got = r.section ? world.profile.readBytes(r.section, std::nullopt, "x", r.size, "KOV.Ini")
                               : world.profile.readBytes(std::nullopt, QByteArray("k"), "x", r.size, "KOV.Ini");
    EXPECT_EQ(got, r.expected);
  }
}

TEST(ProfileTest, RemoveKeyDeletesOnlyThatKey) {
  World world;
  ASSERT_TRUE(world.profile.write("General", "PathAplicacion", "C:\\KOV\\", "KOV.Ini"));
  ASSERT_TRUE(world.profile.write("General", "PathDatos", "C:\\KOV\\DATOS\\", "KOV.Ini"));
  // The key is given in upper case, so removal matches keys ignoring case; the other key and the
  // section header stay.
  ASSERT_TRUE(world.profile.removeKey("General", "PATHDATOS", "KOV.Ini"));
  EXPECT_EQ(readAll(world.windowsDir() / "KOV.Ini"),
            QByteArray("[General]\r\nPathAplicacion=C:\\KOV\\\r\n"));
}

TEST(ProfileTest, RewriteReplacesTheFileWithoutLeavingSiblings) {
  World world;
  fs::path file = world.windowsDir() / "KOV.Ini";
  writeAll(file, "[General]\r\nPathDatos=C:\\VIEJO\\\r\n");
  // An unusual mode is set before the write so the test can check that it survives the
  // replacement.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ASSERT_TRUE(world.profile.write("General", "PathDatos", "C:\\NUEVO\\", "KOV.Ini"));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // a new file was renamed into place: the old one was never rewritten in place
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(readAll(file), QByteArray("[General]\r\nPathDatos=C:\\NUEVO\\\r\n"));
  EXPECT_EQ(world.settingsEntries(), QStringList{"KOV.Ini"});
  // A single entry in the folder means no temporary file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(world.windowsDir()), fs::directory_iterator()), 1);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(ProfileTest, WriteThatCannotReachTheFolderFailsAndReadGivesDefault) {
  World world;
  // a path that runs through a plain file cannot be created, even by root
  writeAll(world.prefix.driveC() / "plano", "x");
  EXPECT_FALSE(world.profile.write("General", "PathDatos", "C:\\X\\", "C:\\plano\\KOV.Ini"));
  // When the file cannot be reached, read() returns the given default.
  EXPECT_EQ(world.profile.read("General", "PathDatos", "def", 250, "C:\\plano\\KOV.Ini"), "def");
  // a drive that does not exist
  EXPECT_FALSE(world.profile.write("General", "PathDatos", "C:\\X\\", "Q:\\KOV.Ini"));
}

// ---- Several keys in one rewrite ---------------------------------------------

TEST(ProfileTest, WriteKeysLeavesTheFileAsOneWriteAfterAnother) {
  // For each starting state, writeKeys must leave the same bytes as two write() calls in a row.
  // This covers a missing file, an empty file, LF lines, a section in another letter case and a
  // UTF-8 mark.
  const QList<kov::ProfileEntry> entries = {{"PathAplicacion", "C:\\KOV\\"},
                                            {"PathDatos", "C:\\KOV\\DATOS\\"}};
  const struct Row {
    const char* name;
    std::optional<QByteArray> before;  // nullopt: no file
  } rows[] = {
      {"no file", std::nullopt},
      {"empty file", QByteArray()},
      {"only the first key, as a start cut short left it",
       "[General]\r\nPathAplicacion=C:\\KOV\\\r\n"},
      {"other sections and keys, LF lines, another letter case",
       "; nota\n[Otra]\nX=1\n[general]\nClaveBD=x\npathdatos=D:\\VIEJO\\\n"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF[General]\r\nA=\xC3\xB1\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Two separate worlds start from identical content, one for each way of writing.
    World together, oneByOne;
    for (World* w : {&together, &oneByOne}) {
      if (r.before) writeAll(w->windowsDir() / "KOV.Ini", *r.before);
    }
    ASSERT_TRUE(together.profile.writeKeys("General", entries, "KOV.Ini"));
    for (const kov::ProfileEntry& e : entries) {
      ASSERT_TRUE(oneByOne.profile.write("General", e.key, e.value, "KOV.Ini"));
    }
    EXPECT_EQ(readAll(together.windowsDir() / "KOV.Ini"),
              readAll(oneByOne.windowsDir() / "KOV.Ini"));
  }
}

TEST(ProfileTest, WriteKeysThatChangeNothingLeaveTheFileAlone) {
  World world;
  fs::path file = world.windowsDir() / "KOV.Ini";
  writeAll(file, "[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\D\\\r\n");
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  EXPECT_TRUE(world.profile.writeKeys("General", {{"PATHDATOS", "C:\\D\\"}}, "KOV.Ini"));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // The same inode means the file was not rewritten when the only value already matched. The key
  // given in upper case still counts as the same key.
  EXPECT_EQ(before.st_ino, after.st_ino);
}

// ---- What a rewrite keeps and refuses -----------------------------------------

TEST(ProfileTest, ReadOnlyFileIsNeverWritten) {
  // Mode 0464 lets the group write but not the owner, so refusal follows the owner's write bit.
  // The DOS row refuses with a writable mode.
  struct Row {
    const char* name;
    fs::perms mode;
    unsigned dosAttributes;
  } rows[] = {
      {"mode 0444", fs::perms(0444), 0},
      {"mode 0464: the owner may not write", fs::perms(0464), 0},
      {"DOS read-only bit", fs::perms(0644), kov::kAttrReadOnly},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    World world;
    fs::path file = world.windowsDir() / "KOV.Ini";
    const QByteArray content = "[General]\r\nPathDatos=C:\\VIEJO\\\r\n";
    writeAll(file, content);
    if (r.dosAttributes && !kov::test::setDosAttributes(file, r.dosAttributes)) {
      // GTEST_SKIP leaves the whole test, so any rows after this one are skipped too.
      GTEST_SKIP() << "this file system keeps no user attributes";
    }
    fs::permissions(file, r.mode);
    EXPECT_FALSE(world.profile.write("General", "PathDatos", "C:\\NUEVO\\", "KOV.Ini"));
    EXPECT_FALSE(world.profile.writeKeys("General", {{"PathAplicacion", "C:\\"}}, "KOV.Ini"));
    EXPECT_FALSE(world.profile.removeKey("General", "PathDatos", "KOV.Ini"));
    // nothing to change: the answer is yes, as Wine gives it
    EXPECT_TRUE(world.profile.write("General", "PathDatos", "C:\\VIEJO\\", "KOV.Ini"));
    // After every refused or no-op call, the bytes and the mode are unchanged and no temporary
    // file remains.
    EXPECT_EQ(readAll(file), content);
    EXPECT_EQ(fs::status(file).permissions(), r.mode);
    EXPECT_EQ(std::distance(fs::directory_iterator(world.windowsDir()), fs::directory_iterator()), 1);
  }
}

TEST(ProfileTest, RewriteKeepsModeOwnerAndDosAttributes) {
  World world;
  fs::path file = world.windowsDir() / "KOV.Ini";
  writeAll(file, "[General]\r\nPathDatos=C:\\VIEJO\\\r\n");
  const bool root = ::geteuid() == 0;
  // another user's file, which root may write (and so may Windows' administrator)
  if (root) {
    // Only root can hand the file to another owner and group; the ownership checks below run only
    // then.
    ASSERT_EQ(::chown(file.c_str(), 4321, 4322), 0);
  }
  // Not every file system keeps DOS attributes, so the attribute check runs only if setting them
  // worked.
  const bool attributes = kov::test::setDosAttributes(file, kov::kAttrHidden | kov::kAttrSystem);
  fs::permissions(file, fs::perms(0664));

  ASSERT_TRUE(world.profile.write("General", "PathDatos", "C:\\NUEVO\\", "KOV.Ini"));
  EXPECT_EQ(readAll(file), QByteArray("[General]\r\nPathDatos=C:\\NUEVO\\\r\n"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
  if (attributes) {
    WinFs& fs = world.fs;
    // The expected set adds the archive bit to the hidden and system bits set before the rewrite.
    EXPECT_EQ(*fs.attributes("C:\\WINDOWS\\KOV.Ini"),
              unsigned(kov::kAttrArchive | kov::kAttrHidden | kov::kAttrSystem));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(world.windowsDir()), fs::directory_iterator()), 1);
}

TEST(ProfileTest, NewFileFollowsTheUmask) {
  World world;
  // umask 027 clears the group write bit and all bits for others. It is restored before any
  // assertion, so a failure cannot leave it changed for later tests.
  const mode_t old = ::umask(027);
  const bool written = world.profile.write("General", "PathDatos", "C:\\X\\", "KOV.Ini");
  ::umask(old);
  ASSERT_TRUE(written);
  EXPECT_EQ(fs::status(world.windowsDir() / "KOV.Ini").permissions(), fs::perms(0640));
}

// A link names the file the rewrite replaces; the link stays. A hard link
// would be kept only by writing in place, which a crash can leave half
// written: the rewrite stays atomic and the other name keeps the old text.
TEST(ProfileTest, LinksThroughARewrite) {
  World world;
  kov::test::TempDir elsewhere;
  const fs::path real = elsewhere.path() / "kov.ini";
  const QByteArray old = "[General]\r\nPathDatos=C:\\VIEJO\\\r\n";
  const QByteArray updated = "[General]\r\nPathDatos=C:\\NUEVO\\\r\n";
  writeAll(real, old);
  // The write follows the symlink and replaces the real file, yet the link itself remains. The
  // real file's folder still holds one entry, so no temporary file was left there.
  fs::create_symlink(real, world.windowsDir() / "KOV.Ini");
  ASSERT_TRUE(world.profile.write("General", "PathDatos", "C:\\NUEVO\\", "KOV.Ini"));
  EXPECT_TRUE(fs::is_symlink(world.windowsDir() / "KOV.Ini"));
  EXPECT_EQ(readAll(real), updated);
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);

  World hard;
  const fs::path other = hard.windowsDir() / "copia.ini";
  writeAll(other, old);
  // The rename gives KOV.Ini a new inode, so copia.ini no longer shares it and keeps the old text.
  fs::create_hard_link(other, hard.windowsDir() / "KOV.Ini");
  ASSERT_TRUE(hard.profile.write("General", "PathDatos", "C:\\NUEVO\\", "KOV.Ini"));
  EXPECT_EQ(readAll(hard.windowsDir() / "KOV.Ini"), updated);
  EXPECT_EQ(readAll(other), old);
}

}  // namespace
