// The Windows namespace over real temporary prefixes: drive links, path
// mapping both ways, the current drive and directory, file operations, the
// directory search with its attributes, and the error numbers.

#include "platform/winfs/winfs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "test_env.h"

namespace fs = std::filesystem;
using kov::WinFs;

namespace {

// Creates any missing parents first, so a file can be placed at any depth. The stream then writes
// the content and closes at the end of the statement, replacing an existing file.
void touch(const fs::path& p, const std::string& content = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// The runtime error number of a failed call; 0 when it succeeded.
int errorOf(const kov::Status& s) { return s.ok() ? 0 : s.runtimeError(); }
// Lets a Result be checked against the same row numbers as a Status, with 0 meaning the call
// succeeded.
template <typename T>
int errorOf(const kov::Result<T>& r) { return errorOf(r.status()); }

// Each test gets a fresh temporary prefix with D: linked to a separate temporary folder. The
// working-directory guard comes first because changeDrive and changeDirectory move the whole
// process.
class WinFsTest : public ::testing::Test {
 protected:
  kov::test::WorkingDirectoryGuard cwd_;
  kov::test::TempPrefix prefix_;
  kov::test::TempDir other_;  // target of drive D:
  std::unique_ptr<WinFs> fs_;

  // The D: link is added before the WinFs is constructed, so it is in place from the first call.
  void SetUp() override {
    prefix_.addDrive('d', other_.path());
    fs_ = std::make_unique<WinFs>(prefix_.path());
  }
  // c() is drive C's folder inside the prefix, while d() lies outside it. Host paths under d() can
  // therefore only map through D:.
  fs::path c() const { return prefix_.driveC(); }
  fs::path d() const { return other_.path(); }
  WinFs& fs() { return *fs_; }
};

// The prefix sits two levels below a missing folder, so the missing parents must be made too. The
// c: link is relative, z: points at the host root, and the drive list is exactly C and Z in letter
// order.
TEST(WinFsLayoutTest, MissingPrefixGetsTheMinimalLayout) {
  kov::test::TempDir dir;
  fs::path prefix = dir.path() / "nuevo" / ".wine";
  WinFs fs(prefix);
  EXPECT_TRUE(fs.layoutStatus().ok());
  EXPECT_TRUE(fs::is_directory(prefix / "drive_c" / "windows"));
  EXPECT_EQ(fs::read_symlink(prefix / "dosdevices" / "c:"), fs::path("../drive_c"));
  EXPECT_EQ(fs::read_symlink(prefix / "dosdevices" / "z:"), fs::path("/"));
  EXPECT_EQ(fs.drives(), (QList<QChar>{u'C', u'Z'}));
}

TEST(WinFsLayoutTest, APrefixThatExistsIsNeverChanged) {
  kov::test::TempPrefix prefix;
  kov::test::TempDir e;
  prefix.addDrive('e', e.path());
  // Deleting z: stands for a user's own change, which the constructor must not undo.
  fs::remove(prefix.path() / "dosdevices" / "z:");
  WinFs fs(prefix.path());
  // z: was removed by its user and stays removed; e: stays where it pointed
  EXPECT_TRUE(fs.layoutStatus().ok());
  EXPECT_EQ(fs.drives(), (QList<QChar>{u'C', u'E'}));
  EXPECT_EQ(*fs.driveRoot(u'e'), e.path());
  // symlink_status is used so that even a dangling z: link would count as present.
  EXPECT_FALSE(fs::exists(fs::symlink_status(prefix.path() / "dosdevices" / "z:")));

  // a folder with anything in it is someone's, prefix or not: left as it is
  kov::test::TempDir other;
  touch(other.path() / "notas.txt");
  // An empty optional means no problem is reported, yet nothing is added: the single file is the
  // folder's only entry afterwards.
  EXPECT_FALSE(WinFs::preparePrefix(other.path()));
  EXPECT_EQ(std::distance(fs::directory_iterator(other.path()), fs::directory_iterator()), 1);
}

// An empty folder named as the prefix (mkdir ~/orbante; WINEPREFIX=~/orbante)
// gets the layout a missing prefix gets, inside it: the folder itself, its
// mode and a link that names it stay as they were.
TEST(WinFsLayoutTest, EmptyFolderGetsTheMinimalLayoutInsideIt) {
  kov::test::TempDir dir;
  const fs::path folder = dir.path() / "orbante";
  const fs::path target = dir.path() / "destino";
  // Two cases: a plain empty folder, and a link whose target is an empty folder. The layout must
  // land in the target without replacing the link.
  const struct Row {
    const char* name;
    fs::path prefix;  // what WINEPREFIX names
    fs::path made;    // the folder that receives the layout
    bool link;
  } rows[] = {
      {"an empty folder", folder, folder, false},
      {"a link to an empty folder", dir.path() / "enlace", target, true},
  };
  fs::create_directory(folder);
  fs::create_directory(target);
  // The link is made after both folders exist, so it resolves from the start.
  fs::create_directory_symlink(target, dir.path() / "enlace");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // An unusual mode is set first, so the later check shows that the layout did not chmod the
    // folder.
    fs::permissions(r.made, fs::perms(0750));
    struct stat before {};
    ASSERT_EQ(::stat(r.made.c_str(), &before), 0);

    WinFs fs(r.prefix);
    EXPECT_TRUE(fs.layoutStatus().ok());
    EXPECT_TRUE(fs::is_directory(r.made / "drive_c" / "windows"));
    EXPECT_EQ(fs::read_symlink(r.made / "dosdevices" / "c:"), fs::path("../drive_c"));
    EXPECT_EQ(fs::read_symlink(r.made / "dosdevices" / "z:"), fs::path("/"));
    EXPECT_EQ(fs.drives(), (QList<QChar>{u'C', u'Z'}));
    // Exactly drive_c and dosdevices must be present: any temporary draft used while building has
    // been cleaned up.
    EXPECT_EQ(std::distance(fs::directory_iterator(r.made), fs::directory_iterator()), 2)
        << "no draft was left";

    struct stat after {};
    ASSERT_EQ(::stat(r.made.c_str(), &after), 0);
    // An unchanged inode shows the layout was built inside the folder. Building it elsewhere and
    // swapping it in would change the inode.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the folder was replaced";
    EXPECT_EQ(after.st_mode & 07777, 0750u);
    EXPECT_EQ(fs::is_symlink(r.prefix), r.link);
  }
}

TEST(WinFsLayoutTest, PrefixThatCannotBeUsedIsReported) {
  kov::test::TempDir dir;
  touch(dir.path() / "plano");
  // The link's target "nada" is never created, so the link dangles.
  fs::create_symlink(dir.path() / "nada", dir.path() / "roto");
  struct Row {
    const char* name;
    fs::path prefix;
    kov::PrefixError::Kind kind;
  } rows[] = {
      {"a regular file", dir.path() / "plano", kov::PrefixError::Kind::kNotADirectory},
      {"a dangling link", dir.path() / "roto", kov::PrefixError::Kind::kNotADirectory},
      {"below a regular file", dir.path() / "plano" / ".wine",
       kov::PrefixError::Kind::kCannotCreate},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The problem records its kind, the path exactly as given, and a nonzero system error.
    std::optional<kov::PrefixError> problem = WinFs::preparePrefix(r.prefix);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, r.kind);
    EXPECT_EQ(problem->prefix, r.prefix);
    EXPECT_NE(problem->systemError, 0);
    // Construction still succeeds on an unusable prefix; the failure only shows in layoutStatus.
    WinFs broken(r.prefix);
    EXPECT_FALSE(broken.layoutStatus().ok());
  }
  // nothing was made beside them
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// Ten threads call preparePrefix on the same path at once, in both starting states. None may
// report a failure, and exactly one layout must result.
TEST(WinFsLayoutTest, StartsRacingToMakeThePrefixAllGetOne) {
  for (const bool emptyFolder : {false, true}) {
    SCOPED_TRACE(emptyFolder ? "in an empty folder" : "where nothing is");
    kov::test::TempDir dir;
    const fs::path prefix = dir.path() / "nuevo";
    if (emptyFolder) fs::create_directory(prefix);
    std::vector<std::thread> starts;
    std::atomic<int> failures{0};
    for (int i = 0; i < 10; ++i) {
      starts.emplace_back([&] {
        // failures is atomic because every thread captures it by reference.
        if (WinFs::preparePrefix(prefix)) ++failures;
      });
    }
    // All threads are joined before any check, so the layout is final when inspected.
    for (std::thread& t : starts) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(fs::is_directory(prefix / "drive_c" / "windows"));
    EXPECT_EQ(fs::read_symlink(prefix / "dosdevices" / "c:"), fs::path("../drive_c"));
    EXPECT_EQ(fs::read_symlink(prefix / "dosdevices" / "z:"), fs::path("/"));
    // no draft was left beside it or in it
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // Exactly two entries: drive_c and dosdevices, with no loser's draft inside.
    EXPECT_EQ(std::distance(fs::directory_iterator(prefix), fs::directory_iterator()), 2);
  }
}

// A non-empty WINEPREFIX wins. Otherwise HOME gets ".wine" appended. An empty variable counts the
// same as an unset one, and with neither usable the result is an empty path.
TEST(WinFsLayoutTest, DefaultPrefixIsWineprefixElseDotWineInHomeNeverTheRoot) {
  struct Row {
    // std::nullopt is an absent variable, distinct from "", which is set but empty.
    std::optional<std::string> wineprefix, home;
    fs::path expected;
  } rows[] = {
      {"/srv/prefijo", "/home/ana", "/srv/prefijo"},
      {"", "/home/ana", "/home/ana/.wine"},
      {std::nullopt, "/home/ana", "/home/ana/.wine"},
      {std::nullopt, std::nullopt, ""},
      {"", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.wineprefix.value_or("(sin WINEPREFIX)") + " " + r.home.value_or("(sin HOME)"));
    kov::test::ScopedEnv prefix("WINEPREFIX", r.wineprefix);
    kov::test::ScopedEnv home("HOME", r.home);
    EXPECT_EQ(WinFs::defaultPrefix(), r.expected);
    // With no usable home, prepareDefaultPrefix must refuse with kNoHome rather than fall back to
    // building under the root.
    if (r.expected.empty()) {  // and nothing is made at the root
      fs::path chosen;
      std::optional<kov::PrefixError> problem = WinFs::prepareDefaultPrefix(&chosen);
      ASSERT_TRUE(problem);
      EXPECT_EQ(problem->kind, kov::PrefixError::Kind::kNoHome);
    }
  }
}

// Existing components resolve regardless of letter case, and missing tail components keep the
// spelling given. "." and ".." are folded, and "/" works as a separator. Trailing dots and spaces
// are dropped, so "Datos.  " finds Datos.
TEST_F(WinFsTest, WindowsPathsMapToHostPathsIgnoringLetterCase) {
  fs::create_directories(c() / "Kov" / "Datos");
  fs::create_directories(d() / "Docs");
  struct Row {
    const char* windows;
    fs::path host;
  } rows[] = {
      {"C:\\KOV\\DATOS", c() / "Kov" / "Datos"},
      {"c:/kov/datos/", c() / "Kov" / "Datos"},
      {"C:\\kov\\datos\\Nuevo\\Otro", c() / "Kov" / "Datos" / "Nuevo" / "Otro"},
      {"C:\\Kov\\..\\WINDOWS\\.\\x.ini", c() / "windows" / "x.ini"},
      {"C:\\Kov\\Datos.  ", c() / "Kov" / "Datos"},
      {"d:\\DOCS", d() / "Docs"},
      {"Z:\\", fs::path("/")},
      {"C:\\", c()},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.windows);
    kov::Result<fs::path> host = fs().toHost(r.windows);
    ASSERT_TRUE(host.ok()) << host.status().message();
    // Both sides are normalized, so a trailing separator or a dot segment in the result does not
    // cause a mismatch.
    EXPECT_EQ(host->lexically_normal(), r.host.lexically_normal());
  }
}

TEST_F(WinFsTest, AnExactMatchWinsOverOtherLetterCases) {
  fs::create_directories(c() / "abc");
  fs::create_directories(c() / "ABC");
  EXPECT_EQ(*fs().toHost("C:\\abc"), c() / "abc");
  EXPECT_EQ(*fs().toHost("C:\\ABC"), c() / "ABC");
  // "Abc" has no exact match, so it resolves to ABC, which comes first in the order the code
  // searches.
  EXPECT_EQ(*fs().toHost("C:\\Abc"), c() / "ABC");  // otherwise the first in order
}

// The drive letter comes back in upper case, and each existing component uses its on-disk
// spelling. A trailing separator is dropped except at a root, so "c:" becomes "C:\\". Going
// through a file is treated like a missing component.
TEST_F(WinFsTest, ActualPathSpellsEachComponentAsOnDisk) {
  fs::create_directories(c() / "Kov" / "Datos");
  touch(c() / "Kov" / "Leeme.TXT");
  struct Row {
    const char* path;
    const char* spelt;  // nullptr: an error
    int error;
  } rows[] = {
      {"c:\\kov\\datos\\", "C:\\Kov\\Datos", 0},
      {"C:\\KOV\\LEEME.txt", "C:\\Kov\\Leeme.TXT", 0},
      {"c:", "C:\\", 0},
      {"C:\\Kov\\Nada", nullptr, 53},
      {"C:\\Kov\\Leeme.TXT\\x", nullptr, 53},
      {"Q:\\Kov", nullptr, 68},
      {"", nullptr, 52},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    kov::Result<QString> spelt = fs().actualPath(r.path);
    if (r.spelt) {
      ASSERT_TRUE(spelt.ok());
      EXPECT_EQ(spelt->toStdString(), r.spelt);
    } else {
      // On failure only the error number is compared.
      EXPECT_EQ(errorOf(spelt), r.error);
    }
  }
}

// The label is the first line of ".windows-label" in the drive's target, trimmed of surrounding
// spaces, with the drive letter in either case. A missing file, a missing target or an unknown
// drive all give an empty label rather than an error.
TEST_F(WinFsTest, VolumeLabelIsTheFirstLineOfTheDrivesLabelFile) {
  touch(d() / ".windows-label", "  COPIAS 2025 \nsegunda\n");
  // The target is removed so that f: is left pointing at nothing.
  prefix_.addDrive('f', prefix_.path() / "ausente");
  fs::remove(prefix_.path() / "ausente");
  EXPECT_EQ(fs().volumeLabel(u'd').toStdString(), "COPIAS 2025");
  EXPECT_EQ(fs().volumeLabel(u'D').toStdString(), "COPIAS 2025");
  EXPECT_TRUE(fs().volumeLabel(u'C').isEmpty()) << "no label file";
  EXPECT_TRUE(fs().volumeLabel(u'F').isEmpty()) << "target missing";
  EXPECT_TRUE(fs().volumeLabel(u'Q').isEmpty()) << "no such drive";
}

// Empty or blank paths, UNC names, "|" or "*" in a name, and a non-letter drive all give 52. A
// well-formed letter with no link gives 68, with or without a backslash.
TEST_F(WinFsTest, BadPathsAndMissingDrivesAreErrors) {
  struct Row {
    const char* path;
    int error;
  } rows[] = {
      {"", 52}, {"   ", 52}, {"\\\\servidor\\recurso", 52}, {"C:\\a|b", 52},
      {"C:\\a*", 52}, {"1:\\x", 52}, {"Q:\\x", 68}, {"q:", 68},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(errorOf(fs().toHost(r.path)), r.error);
  }
}

// The drive whose target is the longest match for the host path wins, so the nested E: beats C:.
// Z: catches the rest, and ".." is folded before matching.
TEST_F(WinFsTest, HostPathsMapThroughTheLongestDriveTarget) {
  fs::create_directories(c() / "Kov" / "Datos");
  prefix_.addDrive('e', c() / "Kov");
  // A separate WinFs is built after e: is added and is used for the rest of the test.
  WinFs fs(prefix_.path());
  struct Row {
    fs::path host;
    const char* windows;
  } rows[] = {
      {c(), "C:\\"},
      {c() / "windows", "C:\\windows"},
      {c() / "Kov" / "Datos", "E:\\Datos"},  // E:'s target is longer than C:'s
      {c() / "Kov", "E:\\"},
      {d() / "x" / "y.txt", "D:\\x\\y.txt"},
      {"/usr/share", "Z:\\usr\\share"},
      {"/", "Z:\\"},
      {c() / "windows" / ".." / "Kov", "E:\\"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.host.string());
    EXPECT_EQ(fs.toWindows(r.host), QString::fromUtf8(r.windows));
  }
  // with no z: a host path outside every drive has no Windows path
  fs::remove(prefix_.path() / "dosdevices" / "z:");
  kov::test::TempDir outside;
  EXPECT_EQ(fs.toWindows(outside.path()), QString());
}

// Relative names resolve against the current drive's directory. A leading backslash means the
// current drive's root, and "X:name" uses drive X's own directory. ".." stops at the root and "."
// is dropped. The result keeps the input's spelling, such as "KOV" as typed into changeDirectory,
// rather than the disk's.
TEST_F(WinFsTest, FullPathResolvesAgainstTheCurrentDirectoryOfEachDrive) {
  fs::create_directories(c() / "Kov");
  fs::create_directories(d() / "Docs");
  ASSERT_TRUE(fs().changeDrive("C").ok());
  ASSERT_TRUE(fs().changeDirectory("C:\\KOV").ok());
  ASSERT_TRUE(fs().changeDirectory("D:\\Docs").ok());
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"DATOS", "C:\\KOV\\DATOS"}, {"..", "C:\\"},         {"\\X\\Y\\", "C:\\X\\Y"},
      {"C:Z", "C:\\KOV\\Z"},       {"d:uno", "D:\\Docs\\uno"}, {"D:\\..\\..", "D:\\"},
      {".\\a\\.\\b", "C:\\KOV\\a\\b"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(*fs().fullPath(r.in), QString::fromUtf8(r.out));
  }
}

TEST_F(WinFsTest, EachDriveKeepsItsCurrentDirectoryAndTheProcessFollowsTheCurrentOne) {
  fs::create_directories(c() / "Kov" / "Datos");
  fs::create_directories(d() / "Docs");
  // Only the leading letter matters, so the rest of the argument is ignored.
  ASSERT_TRUE(fs().changeDrive("c:\\lo que sea").ok());
  EXPECT_EQ(fs().currentDrive(), u'C');
  EXPECT_EQ(fs().currentDirectory(), "C:\\");
  EXPECT_TRUE(fs::equivalent(fs::current_path(), c()));

  // A path with no drive applies to the current drive. The remembered directory keeps the spelling
  // typed.
  ASSERT_TRUE(fs().changeDirectory("\\kov\\datos").ok());
  EXPECT_EQ(fs().currentDirectory(), "C:\\kov\\datos");
  EXPECT_TRUE(fs::equivalent(fs::current_path(), c() / "Kov" / "Datos"));
  // The host form uses the on-disk spelling, unlike currentDirectory.
  EXPECT_EQ(fs().currentHostDirectory(), c() / "Kov" / "Datos");

  // another drive's directory changes without moving the process
  ASSERT_TRUE(fs().changeDirectory("D:\\DOCS").ok());
  EXPECT_EQ(fs().currentDrive(), u'C');
  EXPECT_EQ(fs().currentDirectory(u'D'), "D:\\DOCS");
  EXPECT_TRUE(fs::equivalent(fs::current_path(), c() / "Kov" / "Datos"));

  // Switching drives moves the process to that drive's remembered directory, and switching back
  // restores C's.
  ASSERT_TRUE(fs().changeDrive("D").ok());
  EXPECT_EQ(fs().currentDirectory(), "D:\\DOCS");
  EXPECT_TRUE(fs::equivalent(fs::current_path(), d() / "Docs"));
  ASSERT_TRUE(fs().changeDrive("C").ok());
  EXPECT_EQ(fs().currentDirectory(), "C:\\kov\\datos");
  EXPECT_TRUE(fs::equivalent(fs::current_path(), c() / "Kov" / "Datos"));
}

// Each failing call must leave both the remembered directory and the process's working directory
// as they were. A non-letter drive gives 68 like an unknown one, and both a missing folder and a
// plain file give 76.
TEST_F(WinFsTest, FailedChangesLeaveTheCurrentDriveAndDirectory) {
  fs::create_directories(c() / "Kov");
  touch(c() / "plano.txt");
  ASSERT_TRUE(fs().changeDrive("C").ok());
  ASSERT_TRUE(fs().changeDirectory("C:\\Kov").ok());
  struct Row {
    const char* name;
    std::function<kov::Status(WinFs&)> call;
    int error;
  } rows[] = {
      {"drive that does not exist", [](WinFs& f) { return f.changeDrive("Q"); }, 68},
      {"not a letter", [](WinFs& f) { return f.changeDrive("1"); }, 68},
      {"missing folder", [](WinFs& f) { return f.changeDirectory("C:\\NOPE"); }, 76},
      {"a plain file", [](WinFs& f) { return f.changeDirectory("C:\\plano.txt"); }, 76},
      {"missing drive", [](WinFs& f) { return f.changeDirectory("Q:\\"); }, 68},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(errorOf(r.call(fs())), r.error);
    EXPECT_EQ(fs().currentDirectory(), "C:\\Kov");
    EXPECT_TRUE(fs::equivalent(fs::current_path(), c() / "Kov"));
  }
}

// D's remembered directory disappears behind its back. changeDrive still succeeds and falls back
// to D's root instead of failing.
TEST_F(WinFsTest, AGoneDirectoryOfAnotherDriveFallsBackToItsRoot) {
  fs::create_directories(d() / "Docs");
  ASSERT_TRUE(fs().changeDrive("C").ok());
  ASSERT_TRUE(fs().changeDirectory("D:\\Docs").ok());
  fs::remove(d() / "Docs");
  ASSERT_TRUE(fs().changeDrive("D").ok());
  EXPECT_EQ(fs().currentDirectory(), "D:\\");
}

// Rows run in order: the first creates DATOS under C:\\KOV, which makes the second row's
// differently cased path already exist.
TEST_F(WinFsTest, MakeDirectoryFailsAsWindowsDoes) {
  fs::create_directories(c() / "Kov");
  touch(c() / "plano.txt");
  ASSERT_TRUE(fs().changeDrive("C").ok());
  ASSERT_TRUE(fs().changeDirectory("C:\\KOV").ok());
  struct Row {
    const char* path;
    int error;
  } rows[] = {
      {"DATOS", 0},                 // relative to the current directory
      {"C:\\kov\\datos", 75},       // exists already (in another letter case)
      {"C:\\", 75},                 // a drive root exists
      {"C:\\PLANO.TXT", 75},        // a file of that name
      {"C:\\nada\\sub", 76},        // parent missing
      {"C:\\plano.txt\\sub", 76},   // parent is a file
      {"Q:\\x", 68},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(errorOf(fs().makeDirectory(r.path)), r.error);
  }
  // The folder gets the spelling given, inside the host folder Kov that "KOV" resolved to.
  EXPECT_TRUE(fs::is_directory(c() / "Kov" / "DATOS"));
}

TEST_F(WinFsTest, RemoveDirectoryAndFiles) {
  fs::create_directories(c() / "Vacio");
  touch(c() / "Lleno" / "a.txt");
  touch(c() / "Tmp" / "uno.cpy");
  touch(c() / "Tmp" / "DOS.CPY");
  touch(c() / "Tmp" / "tres.mdb");
  touch(c() / "Tmp" / "fijo.mdb");
  // Without owner write permission, removeFile treats the file as read-only.
  fs::permissions(c() / "Tmp" / "fijo.mdb", fs::perms::owner_read | fs::perms::group_read);
  touch(c() / "Tmp" / "cuatro.ldb");
  fs::permissions(c() / "Tmp" / "cuatro.ldb", fs::perms::owner_read);
  struct Row {
    const char* name;
    std::function<kov::Status(WinFs&)> call;
    int error;
  } rows[] = {
      {"empty folder", [](WinFs& f) { return f.removeDirectory("C:\\VACIO"); }, 0},
      {"folder not empty", [](WinFs& f) { return f.removeDirectory("C:\\Lleno"); }, 75},
      {"missing folder", [](WinFs& f) { return f.removeDirectory("C:\\Nada"); }, 76},
      {"drive root", [](WinFs& f) { return f.removeDirectory("C:\\"); }, 75},
      {"file", [](WinFs& f) { return f.removeFile("C:\\lleno\\A.TXT"); }, 0},
      {"missing file", [](WinFs& f) { return f.removeFile("C:\\lleno\\a.txt"); }, 53},
      {"a folder is not a file", [](WinFs& f) { return f.removeFile("C:\\Tmp"); }, 53},
      {"wildcards", [](WinFs& f) { return f.removeFile("C:\\tmp\\*.CPY"); }, 0},
      {"wildcards matching nothing", [](WinFs& f) { return f.removeFile("C:\\tmp\\*.CPY"); }, 53},
      {"read-only file", [](WinFs& f) { return f.removeFile("C:\\tmp\\FIJO.MDB"); }, 75},
      {"wildcards reaching a read-only file",
       [](WinFs& f) { return f.removeFile("C:\\tmp\\*.LDB"); }, 75},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(errorOf(r.call(fs())), r.error);
  }
  EXPECT_FALSE(fs::exists(c() / "Vacio"));
  EXPECT_FALSE(fs::exists(c() / "Lleno" / "a.txt"));
  // Three remain: tres.mdb, which no row touched, and the two read-only files.
  EXPECT_EQ(std::distance(fs::directory_iterator(c() / "Tmp"), fs::directory_iterator()), 3);
  EXPECT_TRUE(fs::exists(c() / "Tmp" / "tres.mdb"));
  EXPECT_TRUE(fs::exists(c() / "Tmp" / "fijo.mdb"));
  EXPECT_TRUE(fs::exists(c() / "Tmp" / "cuatro.ldb"));
}

TEST_F(WinFsTest, CopyRenameAndSize) {
  // The second copy replaces viejo.mdb's content, but the file keeps its on-disk lower-case name.
  // fileSize then reads 9, the length of "contenido".
  touch(c() / "Datos" / "ZUM25.MDB", "contenido");
  touch(c() / "Datos" / "viejo.mdb", "antiguo contenido");
  touch(d() / "ocupado.mdb");
  ASSERT_TRUE(fs().copyFile("C:\\datos\\zum25.mdb", "D:\\MDB2.CPY").ok());
  EXPECT_EQ(kov::test::readFile(d() / "MDB2.CPY"), "contenido");
  ASSERT_TRUE(fs().copyFile("D:\\mdb2.cpy", "C:\\Datos\\VIEJO.MDB").ok());  // replaces
  EXPECT_EQ(kov::test::readFile(c() / "Datos" / "viejo.mdb"), "contenido");
  EXPECT_EQ(*fs().fileSize("c:\\datos\\viejo.mdb"), 9);

  struct Row {
    const char* name;
    std::function<kov::Status(WinFs&)> call;
    int error;
  } rows[] = {
      {"copy missing source", [](WinFs& f) { return f.copyFile("C:\\nada.mdb", "D:\\x"); }, 53},
      {"copy into missing folder",
       [](WinFs& f) { return f.copyFile("C:\\Datos\\ZUM25.MDB", "D:\\no\\x"); }, 76},
      {"copy onto a folder", [](WinFs& f) { return f.copyFile("C:\\Datos\\ZUM25.MDB", "C:\\Datos"); },
       75},
      {"copy onto itself",
       [](WinFs& f) { return f.copyFile("C:\\Datos\\ZUM25.MDB", "c:\\datos\\zum25.mdb"); }, 70},
      {"rename onto an existing file",
       [](WinFs& f) { return f.rename("D:\\MDB2.CPY", "D:\\OCUPADO.MDB"); }, 58},
      {"rename missing", [](WinFs& f) { return f.rename("D:\\nada", "D:\\algo"); }, 53},
      {"rename into missing folder", [](WinFs& f) { return f.rename("D:\\MDB2.CPY", "D:\\no\\x"); },
       76},
      {"rename across drives", [](WinFs& f) { return f.rename("D:\\MDB2.CPY", "C:\\Datos\\b.mdb"); },
       0},
      {"rename to another letter case",
       [](WinFs& f) { return f.rename("C:\\Datos\\b.mdb", "C:\\Datos\\B.MDB"); }, 0},
      {"size of a folder", [](WinFs& f) { return f.fileSize("C:\\Datos").status(); }, 53},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(errorOf(r.call(fs())), r.error);
  }
  EXPECT_FALSE(fs::exists(d() / "MDB2.CPY"));
  EXPECT_EQ(kov::test::readFile(c() / "Datos" / "B.MDB"), "contenido");
  EXPECT_FALSE(fs::exists(c() / "Datos" / "b.mdb"));
}

// A folder with plain, hidden and system entries for the searches.
class WinFsDirTest : public WinFsTest {
 protected:
  // True only when both attribute writes succeed. Otherwise the two files are deleted so the rows
  // without them still hold.
  bool xattrs_ = true;
  void SetUp() override {
    WinFsTest::SetUp();
    fs::path f = c() / "Carpeta";
    touch(f / "B.TXT");
    touch(f / "a.txt");
    touch(f / "datos.mdb");
    touch(f / "SINPUNTO");
    touch(f / ".oculto");
    fs::create_directories(f / "Sub");
    fs::create_directories(f / ".git");
    touch(f / "escondido.dat");
    touch(f / "sistema.dat");
    // escondido.dat and sistema.dat are marked through the extended attribute named in the skip
    // message. The expectations below treat the first as hidden and the second as system.
    xattrs_ = kov::test::setDosAttributes(f / "escondido.dat", 0x2) &&
              kov::test::setDosAttributes(f / "sistema.dat", 0x4);
    if (!xattrs_) {
      fs::remove(f / "escondido.dat");
      fs::remove(f / "sistema.dat");
    }
  }
};

// Results are sorted ignoring case, and plain files always qualify. Directories need kDir, while
// dot-names and hidden entries need kHid. A system file needs kSys, which alone does not admit
// hidden ones. A trailing backslash acts as "*". A missing folder, or a path through a file,
// yields an empty list.
TEST_F(WinFsDirTest, SearchFindsMatchingEntriesAllowedByTheAttributes) {
  const unsigned kDir = kov::kAttrDirectory, kHid = kov::kAttrHidden, kSys = kov::kAttrSystem;
  struct Row {
    const char* pattern;
    unsigned attrs;
    QStringList names;
  } rows[] = {
      {"C:\\CARPETA\\*.*", 0, {"a.txt", "B.TXT", "datos.mdb", "SINPUNTO"}},
      {"C:\\carpeta\\*", kDir, {".", "..", "a.txt", "B.TXT", "datos.mdb", "SINPUNTO", "Sub"}},
      {"C:\\Carpeta\\", 0, {"a.txt", "B.TXT", "datos.mdb", "SINPUNTO"}},
      {"C:\\Carpeta\\", kDir, {".", "..", "a.txt", "B.TXT", "datos.mdb", "SINPUNTO", "Sub"}},
      {"C:\\Carpeta\\*.txt", 0, {"a.txt", "B.TXT"}},
      {"C:\\Carpeta\\?.TXT", kDir, {"a.txt", "B.TXT"}},
      {"C:\\Carpeta\\*.", 0, {"SINPUNTO"}},
      {"C:\\Carpeta\\DATOS.*", 0, {"datos.mdb"}},
      {"C:\\Carpeta\\b.txt", 0, {"B.TXT"}},  // no wildcard: the name as stored
      {"C:\\Carpeta\\sub", 0, {}},          // a folder needs the directory bit
      {"C:\\Carpeta\\sub", kDir, {"Sub"}},
      {"C:\\Carpeta\\.oculto", 0, {}},
      {"C:\\Carpeta\\.oculto", kHid, {".oculto"}},
      {"C:\\Carpeta\\*", kDir | kHid, {".", "..", ".git", ".oculto", "a.txt", "B.TXT", "datos.mdb",
                                       "escondido.dat", "SINPUNTO", "Sub"}},
      {"C:\\Carpeta\\*.dat", kSys, {"sistema.dat"}},
      {"C:\\*", kDir, {"Carpeta", "windows"}},  // a drive root has no "." entries
      {"C:\\NADA\\*.*", kDir, {}},             // a missing folder is not an error
      {"C:\\Carpeta\\a.txt\\*", 0, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.pattern) + " attrs " + std::to_string(r.attrs));
    QStringList expected = r.names;
    if (!xattrs_) {
      expected.removeAll("escondido.dat");
      expected.removeAll("sistema.dat");
      // Without attributes no file is system, so kSys rows are skipped entirely.
      if (r.attrs & kSys) continue;
    }
    kov::Result<QStringList> got = fs().list(r.pattern, r.attrs);
    ASSERT_TRUE(got.ok()) << got.status().message();
    EXPECT_EQ(*got, expected);
    // dir returns the first name list gives, or an empty string when the list is empty.
    EXPECT_EQ(*fs().dir(r.pattern, r.attrs), expected.value(0));
  }
  // The skip comes after the loop, so every other row has still been checked.
  if (!xattrs_) GTEST_SKIP() << "user.DOSATTRIB cannot be set here; hidden/system by attribute not checked";
}

TEST_F(WinFsDirTest, SearchErrorsAndTheCurrentDirectory) {
  // dir reports the same errors as path mapping: 68 for an unknown drive and 52 for a bad
  // character.
  EXPECT_EQ(errorOf(fs().dir("Q:\\*.*")), 68);
  EXPECT_EQ(errorOf(fs().dir("C:\\Carpeta\\a|b")), 52);
  ASSERT_TRUE(fs().changeDrive("C").ok());
  ASSERT_TRUE(fs().changeDirectory("C:\\Carpeta").ok());
  // Patterns with no drive, or with "C:" but no backslash, search the current directory.
  EXPECT_EQ(*fs().dir("*.mdb"), "datos.mdb");
  EXPECT_EQ(*fs().dir("C:*.mdb"), "datos.mdb");
  EXPECT_EQ(*fs().dir("Sub", kov::kAttrDirectory), "Sub");
}

// fileExists is true only for a plain file that is not hidden, so ".oculto" fails both tests.
// directoryExists accepts a hidden folder and a root. Wildcards, unknown drives and an empty path
// give false rather than an error.
TEST_F(WinFsDirTest, ExistenceTestsAndAttributes) {
  struct Row {
    const char* path;
    bool file;
    bool directory;
  } rows[] = {
      {"C:\\Carpeta\\A.TXT", true, false},
      {"C:\\Carpeta", false, true},
      {"C:\\carpeta\\", false, true},
      {"C:\\", false, true},
      {"C:\\Carpeta\\.oculto", false, false},
      {"C:\\Carpeta\\.git", false, true},
      {"C:\\Carpeta\\nada.txt", false, false},
      {"C:\\Carpeta\\*.txt", false, false},
      {"Q:\\x", false, false},
      {"", false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(fs().fileExists(r.path), r.file);
    EXPECT_EQ(fs().directoryExists(r.path), r.directory);
  }
  // Sub carries exactly the directory bit and nothing else.
  EXPECT_EQ(*fs().attributes("C:\\Carpeta\\Sub"), unsigned(kov::kAttrDirectory));
  EXPECT_EQ(*fs().attributes("C:\\Carpeta\\.oculto") & kov::kAttrHidden, unsigned(kov::kAttrHidden));
  EXPECT_EQ(errorOf(fs().attributes("C:\\Carpeta\\nada")), 53);
  // The checks on the attribute-marked files run only where the attributes could be set.
  if (!xattrs_) GTEST_SKIP() << "user.DOSATTRIB cannot be set here; hidden/system by attribute not checked";
  EXPECT_FALSE(fs().fileExists("C:\\Carpeta\\escondido.dat"));
  EXPECT_FALSE(fs().fileExists("C:\\Carpeta\\sistema.dat"));
  EXPECT_EQ(*fs().attributes("C:\\Carpeta\\sistema.dat") & kov::kAttrSystem, unsigned(kov::kAttrSystem));
}

TEST_F(WinFsTest, ApplicationDirectoryIsTheExecutablesFolderAsAWindowsPath) {
  // canonical resolves the /proc link, so the expected folder is the real one.
  fs::path exeDir = fs::canonical("/proc/self/exe").parent_path();
  EXPECT_EQ(fs().applicationDirectory(), fs().toWindows(exeDir));
  EXPECT_TRUE(fs().applicationDirectory().startsWith("Z:\\"));
  // The name has no folder or extension and must match this test binary's name.
  EXPECT_EQ(WinFs::applicationExeName(), "winfs_test");
  // a drive whose root is that folder: the root keeps its backslash
  prefix_.addDrive('p', exeDir);
  // A fresh WinFs is built after adding p:, and it prefers p: over Z:. Because the folder is that
  // drive's root, the result is just "P:\\".
  WinFs withDrive(prefix_.path());
  EXPECT_EQ(withDrive.applicationDirectory(), "P:\\");
}

}  // namespace
