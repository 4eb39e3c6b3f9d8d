// RutinasKovInicio over real temporary prefixes: the settings routines and
// their buffers, the shell and its refusal message, the directory walk with
// its messages and its effect on the current drive and directory, and the
// centring arithmetic.

#include "common/rutinas_kov_inicio.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>
#include <fstream>

#include "platform/platform.h"
#include "platform/profile/profile.h"
#include "platform/shell/shell.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/mouse_pointer.h"
#include "failing_winfs.h"
#include "platform/winfs/winfs.h"
#include "recording_mouse_pointer.h"
#include "recording_shell.h"
#include "scripted_message_boxes.h"
#include "test_env.h"

namespace fs = std::filesystem;
using namespace kov::RutinasKovInicio;

namespace {

// Parent directories are made first so a file can be placed deep inside a fresh prefix; binary
// mode keeps the \r\n line ends exactly as written.
void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Reads the whole file in binary so that comparisons include the \r\n line ends byte for byte.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Answers OK and notes the pointer each box was shown with.
class PointerNotingBoxes final : public kov::MessageBoxes {
 public:
  kov::ScriptedMessageBoxes script;
  // Set in SetUp; while it is null each box records -1.
  kov::MousePointer* pointer = nullptr;
  QList<int> pointerAtShow;
  int show(const QString& title, const QString& text, kov::MessageIcon icon,
           kov::MessageButtons buttons) override {
    // Recording the pointer value at the moment of showing lets a test check that the pointer was
    // restored before the message appeared.
    pointerAtShow.append(pointer ? pointer->value() : -1);
    return script.show(title, text, icon, buttons);
  }
  const QList<kov::ScriptedMessageBoxes::Box>& boxes() const { return script.boxes(); }
};

// Member order matters: the working-directory guard is built first and destroyed last, and
// prefix_, the boxes, the shell and the pointer all exist before real_ takes them, with p_ bound
// after real_.
class RutinasTest : public ::testing::Test {
 protected:
  kov::test::WorkingDirectoryGuard cwd_;
  kov::test::TempPrefix prefix_;
  PointerNotingBoxes boxes_;
  kov::RecordingShell shell_;
  kov::RecordingMousePointer pointer_;
  kov::RealPlatform real_{prefix_.path(), {&boxes_, &shell_, &pointer_}};
  kov::Platform& p_ = real_.platform();

  // Links the boxes to the recording pointer so that every box shown in a test notes the pointer
  // state.
  void SetUp() override { boxes_.pointer = &pointer_; }
  fs::path c() const { return prefix_.driveC(); }
  fs::path ini() const { return c() / "windows" / "KOV.Ini"; }
};

// ---- Settings file ------------------------------------------------------------

TEST_F(RutinasTest, ReadsAreCutByTheirBuffersAndLoseTrailingSpaces) {
  // The rows show LeerIni keeping at most 249 characters and LeerFicheroIni at most 9999; for
  // Corte, LeerIni cuts at 249, which is 245 letters plus 4 spaces, and then drops the spaces,
  // leaving 245 letters, while LeerFicheroIni keeps the whole value because it ends in "fin".
  const std::string v248(248, 'a'), v249(249, 'b'), v250(250, 'c'), v12000(12000, 'd');
  // 245 letters, 10 spaces, then more text: the cut falls inside the spaces
  const std::string spacesAtCut = std::string(245, 'e') + std::string(10, ' ') + "fin";
  // Espacios holds only spaces and Dentro ends in spaces and a tab; both readers are expected to
  // strip that trailing run.
  writeFile(ini(), "[General]\r\nV248=" + v248 + "\r\nV249=" + v249 + "\r\nV250=" + v250 +
                       "\r\nV12000=" + v12000 + "\r\nCorte=" + spacesAtCut +
                       "\r\nEspacios=     \r\nDentro=a b  \t\r\n");
  struct Row {
    const char* key;
    std::string leerIni;
    std::string leerFicheroIni;
  } rows[] = {
      {"V248", v248, v248},
      {"V249", v249, v249},
      {"V250", v250.substr(0, 249), v250},
      {"V12000", v12000.substr(0, 249), v12000.substr(0, 9999)},
      {"Corte", std::string(245, 'e'), spacesAtCut},
      {"Espacios", "", ""},
      {"Dentro", "a b", "a b"},
      {"Falta", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    // The file name is spelt KOV.Ini for LeerIni and KOV.INI for LeerFicheroIni, so both must find
    // the same file regardless of case; the missing key Falta gives an empty string.
    EXPECT_EQ(LeerIni(p_.profile, "KOV.Ini", "General", r.key).toStdString(), r.leerIni);
    EXPECT_EQ(LeerFicheroIni(p_.profile, "KOV.INI", "General", r.key).toStdString(),
              r.leerFicheroIni);
  }
}

// A missing key falls back to the default with its trailing spaces removed, and an absent, empty
// or all-space default gives an empty string; the key lookup matches pathdatos to PathDatos.
TEST_F(RutinasTest, LeerFicheroIniFallsBackToTheDefaultLessTrailingSpaces) {
  writeFile(ini(), "[General]\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  struct Row {
    const char* name;
    std::optional<QString> def;
    const char* key;
    QString expected;
  } rows[] = {
      {"absent default, missing key", std::nullopt, "Otra", ""},
      {"empty default", QString(""), "Otra", ""},
      {"default with trailing spaces", QString("C:\\DEF\\   "), "Otra", "C:\\DEF\\"},
      {"default of spaces only", QString("    "), "Otra", ""},
      {"present key ignores the default", QString("C:\\DEF\\"), "pathdatos", "C:\\KOV\\DATOS\\"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(LeerFicheroIni(p_.profile, "KOV.INI", "General", r.key, r.def), r.expected);
  }
  // a missing file is no error either
  fs::remove(ini());
  // With no file at all, the default still comes back trimmed ("x " gives "x"), and LeerIni gives
  // an empty string.
  EXPECT_EQ(LeerFicheroIni(p_.profile, "KOV.INI", "General", "PathDatos", QString("x ")), "x");
  EXPECT_EQ(LeerIni(p_.profile, "KOV.Ini", "General", "PathDatos"), "");
}

TEST_F(RutinasTest, FirstStartWritesCreateTheFileAndBothNamesAreOneFile) {
  // GrabarIni returns -1 on success; the first write creates the file with its section header and
  // CRLF line ends.
  EXPECT_EQ(GrabarIni(p_.profile, "KOV.Ini", "General", "PathAplicacion", "C:\\KOV\\"), -1);
  // Leading and trailing spaces of the value are stripped before it is written, as the file
  // contents below show.
  EXPECT_EQ(GrabarIni(p_.profile, "KOV.Ini", "General", "PathDatos", "  C:\\KOV\\DATOS\\  "), -1);
  EXPECT_EQ(readFile(ini()), "[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  EXPECT_EQ(LeerFicheroIni(p_.profile, "KOV.INI", "General", "PathDatos"), "C:\\KOV\\DATOS\\");

  // Writing through the upper-case name updates the same file, and the directory still holds
  // exactly one entry, so no second KOV.INI is made.
  EXPECT_EQ(GrabarIni(p_.profile, "KOV.INI", "General", "PathDatos", "D:\\OTROS\\"), -1);
  EXPECT_EQ(LeerIni(p_.profile, "KOV.Ini", "General", "PathDatos"), "D:\\OTROS\\");
  EXPECT_EQ(std::distance(fs::directory_iterator(c() / "windows"), fs::directory_iterator()), 1);
}

// With drive_c/windows replaced by a plain file, nothing can be written there.
TEST_F(RutinasTest, AFailedWriteGivesZero) {
  // the Windows directory replaced by a plain file: nothing can be written there
  fs::remove_all(c() / "windows");
  writeFile(c() / "windows", "no soy una carpeta");
  EXPECT_EQ(GrabarIni(p_.profile, "KOV.Ini", "General", "PathDatos", "C:\\X\\"), 0);
  // The several-keys form also returns 0 on failure, and nothing is readable afterwards.
  EXPECT_EQ(GrabarIni(p_.profile, "KOV.Ini", "General", {{"PathDatos", "C:\\X\\"}}), 0);
  EXPECT_EQ(LeerIni(p_.profile, "KOV.Ini", "General", "PathDatos"), "");
}

TEST_F(RutinasTest, GrabarIniOfSeveralKeysTrimsEachValueAndWritesThemTogether) {
  // Both keys go into one section in the order given, each value trimmed on both sides.
  EXPECT_EQ(GrabarIni(p_.profile, "KOV.Ini", "General",
                      {{"PathAplicacion", " C:\\KOV\\ "}, {"PathDatos", "C:\\KOV\\DATOS\\  "}}),
            -1);
  EXPECT_EQ(readFile(ini()), "[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
}

// ---- AccederPagina ------------------------------------------------------------

TEST_F(RutinasTest, AccederPaginaOpensAndReportsOnlyARefusal) {
  // An empty target opens nothing and shows no message.
  AccederPagina(p_, "");
  EXPECT_TRUE(shell_.requests().empty());
  EXPECT_TRUE(boxes_.boxes().isEmpty());

  // The shell is scripted so the first open succeeds and the second fails; only the failure
  // produces a box, and that box names the target.
  shell_.script({kov::Status::OK(), kov::Error(kov::ErrorCode::kNotFound, "sin programa")});
  AccederPagina(p_, "www.kov.es");
  EXPECT_TRUE(boxes_.boxes().isEmpty());
  AccederPagina(p_, "C:\\nada.xyz");
  EXPECT_EQ(shell_.targets(), (QStringList{"www.kov.es", "C:\\nada.xyz"}));
  ASSERT_EQ(boxes_.boxes().size(), 1);
  const auto& box = boxes_.boxes().first();
  EXPECT_EQ(box.title, "Información");
  EXPECT_EQ(box.text, "No se ha podido acceder a la página C:\\nada.xyz");
  EXPECT_EQ(box.icon, kov::MessageIcon::kInformation);
  EXPECT_EQ(box.buttons, kov::MessageButtons::kOk);
}

// ---- CrearDirectorio ----------------------------------------------------------

TEST_F(RutinasTest, CrearDirectorioWalksThePathFromTheRootOfItsDrive) {
  // Drive D is mapped to a separate temporary directory, and PLANO is a plain file that turns a
  // path component into a file.
  kov::test::TempDir dDrive;
  prefix_.addDrive('d', dDrive.path());
  writeFile(c() / "Kov" / "PLANO", "fichero");
  // The row "everything present" relies on C:\kov\datos matching the existing Kov\DATOS regardless
  // of case, so no lower-case kov is made. In "no final backslash", NUEVO is not walked and the
  // walk ends in C:\KOV.
  struct Row {
    const char* name;
    QString path;
    qint16 result;
    QString currentDirectory;        // afterwards, as a Windows path
    std::vector<fs::path> made;      // must exist afterwards
    std::vector<fs::path> notMade;   // must not exist afterwards
  } rows[] = {
      {"last component missing", "C:\\KOV\\DATOS\\", -1, "C:\\KOV\\DATOS",
       {c() / "Kov" / "DATOS"}, {}},
      {"everything present", "C:\\kov\\datos\\", -1, "C:\\kov\\datos", {}, {c() / "kov"}},
      {"no final backslash", "C:\\KOV\\NUEVO", -1, "C:\\KOV", {}, {c() / "Kov" / "NUEVO"}},
      {"the drive root", "C:\\", -1, "C:\\", {}, {}},
      {"several levels", "C:\\A\\B\\C\\", -1, "C:\\A\\B\\C", {c() / "A" / "B" / "C"}, {}},
      {"another drive", "D:\\DATOS\\", -1, "D:\\DATOS", {dDrive.path() / "DATOS"}, {}},
      {"a component is a file", "C:\\KOV\\PLANO\\SUB\\", 0, "C:\\KOV", {},
       {c() / "Kov" / "PLANO" / "SUB"}},
      {"the first component is a file", "C:\\KOV\\PLANO\\", 0, "C:\\KOV", {}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Boxes and pointer notes are cleared, and the pointer history length is saved, so each row is
    // judged only on its own call.
    boxes_.script.clear();
    boxes_.pointerAtShow.clear();
    int pointerCalls = pointer_.history().size();
    EXPECT_EQ(CrearDirectorio(p_, r.path), r.result);
    EXPECT_EQ(p_.fs.currentDirectory(), r.currentDirectory);
    // The host process working directory follows the emulated current directory after every call,
    // whether the call succeeds or fails.
    EXPECT_TRUE(fs::equivalent(fs::current_path(), p_.fs.currentHostDirectory()));
    for (const fs::path& m : r.made) EXPECT_TRUE(fs::is_directory(m)) << m;
    for (const fs::path& m : r.notMade) EXPECT_FALSE(fs::exists(m)) << m;
    // Every call, whether it succeeds or fails, sets the pointer to 11 and then back to 0, exactly
    // two changes.
    EXPECT_EQ(pointer_.history().mid(pointerCalls), (QList<int>{11, 0}));
    if (r.result == -1) {
      EXPECT_TRUE(boxes_.boxes().isEmpty());
    } else {
      ASSERT_EQ(boxes_.boxes().size(), 1);
      EXPECT_EQ(boxes_.boxes()[0].title, "Información");
      EXPECT_EQ(boxes_.boxes()[0].text,
                "Se ha producido un error al intentar crear el directorio:\r\r" + r.path);
      EXPECT_EQ(boxes_.boxes()[0].icon, kov::MessageIcon::kInformation);
      EXPECT_EQ(boxes_.boxes()[0].buttons, kov::MessageButtons::kOk);
      // The pointer is already back to 0 when the error message is shown.
      EXPECT_EQ(boxes_.pointerAtShow, QList<int>{0});  // pointer back before the message
    }
  }
}

TEST_F(RutinasTest, CrearDirectorioStopsAtTheRootWhenTheFirstComponentFails) {
  writeFile(c() / "PLANO", "fichero");
  ASSERT_TRUE(p_.fs.changeDrive("C").ok());
  ASSERT_TRUE(p_.fs.changeDirectory("C:\\windows").ok());
  EXPECT_EQ(CrearDirectorio(p_, "C:\\PLANO\\X\\"), 0);
  EXPECT_EQ(p_.fs.currentDirectory(), "C:\\");
  EXPECT_TRUE(fs::equivalent(fs::current_path(), c()));
}

// A drive that is not mapped leaves the current drive, the current directory and the host working
// directory unchanged, and the message still appears.
TEST_F(RutinasTest, CrearDirectorioOnAMissingDriveChangesNothing) {
  fs::create_directories(c() / "Kov");
  ASSERT_TRUE(p_.fs.changeDrive("C").ok());
  ASSERT_TRUE(p_.fs.changeDirectory("C:\\Kov").ok());
  EXPECT_EQ(CrearDirectorio(p_, "Q:\\KOV\\DATOS\\"), 0);
  EXPECT_EQ(p_.fs.currentDrive(), u'C');
  EXPECT_EQ(p_.fs.currentDirectory(), "C:\\Kov");
  EXPECT_TRUE(fs::equivalent(fs::current_path(), c() / "Kov"));
  ASSERT_EQ(boxes_.boxes().size(), 1);
  EXPECT_EQ(boxes_.boxes()[0].text,
            "Se ha producido un error al intentar crear el directorio:\r\rQ:\\KOV\\DATOS\\");
}

// In a fresh prefix the first makeDirectory call is for KOV and the second for DATOS. Error 75 on
// DATOS is taken as "already exists", so the walk continues and then fails to enter DATOS; any
// other code fails at the make itself. Every row ends with 0, the current directory C:\KOV, no
// DATOS directory and one message naming the full path.
TEST(CrearDirectorioFailureTest, OnlyError75CountsAsAnExistingDirectory) {
  using Op = kov::FailingWinFs::Operation;
  struct Row {
    const char* name;
    int makeError;  // error of the second make (the DATOS component)
  } rows[] = {
      // 75 is taken as "exists": the walk then fails to enter DATOS, which is not there
      {"error 75 on a missing directory", 75},
      {"permission denied", 70},
      {"device error", 57},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    kov::test::WorkingDirectoryGuard cwd;
    kov::test::TempPrefix prefix;
    kov::FailingWinFs wfs(prefix.path());
    kov::ScriptedMessageBoxes boxes;
    kov::RecordingShell shell;
    kov::PlatformOverrides overrides;
    overrides.messageBoxes = &boxes;
    overrides.shell = &shell;
    overrides.fs = &wfs;
    kov::RealPlatform real(prefix.path(), overrides);
    // The filesystem override replaces the real filesystem in the bundle.
    EXPECT_EQ(&real.platform().fs, &wfs);
    wfs.failNth(Op::kMakeDirectory, 2, r.makeError);
    EXPECT_EQ(CrearDirectorio(real.platform(), "C:\\KOV\\DATOS\\X\\"), 0);
    EXPECT_EQ(wfs.currentDirectory(), "C:\\KOV");  // the walk stopped in the last directory entered
    EXPECT_FALSE(fs::exists(prefix.driveC() / "KOV" / "DATOS"));
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].text,
              "Se ha producido un error al intentar crear el directorio:\r\rC:\\KOV\\DATOS\\X\\");
  }
}

// ---- CentrarFormulario and SeleccionarTexto ---------------------------------------

TEST(CentrarFormularioTest, PositionIsHalfTheRoundedDifference) {
  // The differences between screen and window are rounded half to even and then halved by integer
  // division toward zero. For example, 7 gives 3 and 9007-9014=-7 gives -3; 100-105=-5 gives -2;
  // and 7.6 rounds to 8, giving 4.
  struct Row {
    const char* name;
    double screenW, screenH, windowW, windowH;
    TwipsPosition pos;
  } rows[] = {
      {"plain", 19200, 10800, 9600, 7200, {4800, 1800}},
      {"wider than the screen", 100, 10000, 105, 10000, {-2, 0}},  // dx = -5
      {"halves go to even: 2.5", 2.5, 9000, 0, 9000, {1, 0}},      // 2.5 -> 2
      {"halves go to even: 3.5", 3.5, 9000, 0, 9000, {2, 0}},      // 3.5 -> 4
      {"halves go to even: -2.5", 0, 9000, 2.5, 9000, {-1, 0}},    // -2.5 -> -2
      {"halves go to even: 4.5 high", 0, 9004.5, 0, 9000, {0, 2}},  // 4.5 -> 4
      {"odd differences go toward zero", 7, 9007, 0, 9014, {3, -3}},
      {"fractions round first", 7.6, 9000, 0, 9000, {4, 0}},        // 7.6 -> 8
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(centredPosition(r.screenW, r.screenH, r.windowW, r.windowH), r.pos);
  }
}

// The screen height must be strictly above 8000 twips. At 8000.5 the vertical difference is
// 4000.5, which rounds to 4000 and gives 2000; at 9000 it is 5000, which gives 2500.
TEST(CentrarFormularioTest, OnlyScreensTallerThan8000TwipsCentre) {
  EXPECT_EQ(centredPositionOnTallScreen(12000, 8000, 6000, 4000), std::nullopt);
  EXPECT_EQ(centredPositionOnTallScreen(12000, 7999, 6000, 4000), std::nullopt);
  EXPECT_EQ(centredPositionOnTallScreen(12000, 8000.5, 6000, 4000), (TwipsPosition{3000, 2000}));
  EXPECT_EQ(centredPositionOnTallScreen(12000, 9000, 6000, 4000), (TwipsPosition{3000, 2500}));
}

TEST(CentrarFormularioTest, MovesARealWindowWithoutResizingIt) {
  QWidget window;
  window.resize(200, 100);
  QRect screen = window.screen()->geometry();
  // The test treats one pixel as 15 twips, so the screen needs more than 8000/15 pixels of height
  // for CentrarFormulario to move the window.
  ASSERT_GT(screen.height() * 15, 8000) << "the test screen is too low";
  CentrarFormulario(window);
  EXPECT_EQ(window.size(), QSize(200, 100));
  EXPECT_EQ(window.pos(), screen.topLeft() + QPoint((screen.width() - 200) / 2,
                                                    (screen.height() - 100) / 2));
  QWidget wide;
  wide.resize(screen.width() + 20, 50);
  centreWindow(wide);
  // A window 20 pixels wider than the screen gets a negative offset of half that difference.
  EXPECT_EQ(wide.pos().x(), screen.left() - 10);
}

TEST(SeleccionarTextoTest, SelectsTheWholeText) {
  struct Row {
    QString text;
  } rows[] = {{"C:\\KOV\\DATOS\\"}, {"Año ñ"}, {""}};
  for (const Row& r : rows) {
    QLineEdit box(r.text);
    // The cursor is placed mid-text to show that the selection does not depend on the cursor
    // position.
    box.setCursorPosition(r.text.size() / 2);
    SeleccionarTexto(box);
    EXPECT_EQ(box.selectedText(), r.text);
    // Empty text has no selection, so its start is -1.
    EXPECT_EQ(box.selectionStart(), r.text.isEmpty() ? -1 : 0);
  }
}

}  // namespace
