/*
 * Runs the dialog that shows and changes the programs and data directories kept in the General
 * section of KOV.Ini. At the first activation, Form_Activate reads both keys, writes defaults
 * built from the executable's directory when they are missing, and fills the two boxes in upper
 * case. The browse pictures open a SelecDir picker, after which examinar takes any value found in
 * DirectorioSeleccionado; the folder pictures hand a box's text to the shell. Aceptar runs
 * GrabarDirectorios, which checks and saves the programs directory and then checks, optionally
 * creates and saves the data directory. The dialog closes only when both are saved.
 */
#include "directories/cambiar_dir.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/colors.h"
#include "common/rutinas_kov_inicio.h"
#include "directories/form_controls.h"
#include "directories/selec_dir.h"
#include "platform/platform.h"
#include "platform/profile/cp1252.h"
#include "platform/shell/shell.h"
#include "platform/ui/fonts.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/mouse_pointer.h"
#include "platform/ui/twips.h"
#include "platform/winfs/winfs.h"

namespace kov {

using namespace RutinasKovInicio;

namespace {

const QString kFicheroIni = QStringLiteral("KOV.Ini");
const QString kSeccion = QStringLiteral("General");
const QString kClaveProgramas = QStringLiteral("PathAplicacion");
const QString kClaveDatos = QStringLiteral("PathDatos");
const QString kTitulo = QStringLiteral("Información");
const QString kTooltipVer = QStringLiteral(" Ver el contenido de este directorio ... ");
const QString kTooltipProgramas = QStringLiteral(" Cambiar el directorio de programas ... ");
const QString kTooltipDatos = QStringLiteral(" Cambiar el directorio de datos ... ");

// Gives the names their array form: name("Cmp", 0) returns "Cmp(0)".
QString name(const char* base, int index) {
  return QStringLiteral("%1(%2)").arg(QLatin1String(base)).arg(index);
}

// Upper case letter by letter, as the system's code page does it ("ß" stays).
QString ucase(const QString& text) {
  QString upper = text;
  // Each QChar is mapped on its own, so no character turns into two and the text keeps its length.
  for (QChar& c : upper) c = c.toUpper();
  return upper;
}

}  // namespace

// The suite's programs read KOV.Ini as cp1252: a directory whose name it
// cannot hold would be stored with its letters lost. Such a name is refused
// (as the first start refuses it) and nothing is written.
bool CambiarDir::sePuedeGuardar(QLineEdit& caja) {
  if (cp1252::canEncode(caja.text())) return true;
  platform_.messageBoxes.inform(
      kTitulo,
      QStringLiteral("El nombre del directorio tiene caracteres que los programas de Windows no "
                     "pueden usar:") +
          QStringLiteral("\r\r") + caja.text() + QStringLiteral("\r\r") +
          QStringLiteral("Elija un directorio cuyo nombre solo tenga letras, números y signos del "
                         "alfabeto occidental."));
  caja.setFocus();
  return false;
}

// A write that fails is told, and the focus goes back to its box: closing
// as if it had been saved would leave the old directory in use unnoticed.
bool CambiarDir::grabar(const QString& clave, QLineEdit& caja) {
  // The box's text is passed as it is; GrabarIni strips its spaces before writing.
  if (GrabarIni(platform_.profile, kFicheroIni, kSeccion, clave, caja.text()) == -1) return true;
  platform_.messageBoxes.inform(
      kTitulo, QStringLiteral("No se ha podido guardar el directorio en el fichero ") +
                   kFicheroIni + QStringLiteral(" del directorio de Windows."));
  caja.setFocus();
  return false;
}

CambiarDir::CambiarDir(Platform& platform, QWidget* parent)
    : CambiarDir(platform, Environment{}, parent) {}

CambiarDir::CambiarDir(Platform& platform, Environment environment, QWidget* parent)
    : FormularioModal(platform, parent, QStringLiteral("CambiarDir"),
                      QStringLiteral("Cambiar Directorio de Datos"), 8010, 3195),
      environment_(std::move(environment)) {
  setFont(fonts::font(QStringLiteral("MS Sans Serif"), 8.25, true));
  createControls();
  // Centring runs once here, on the fixed size the base set; it moves the dialog only on a screen
  // taller than 8000 twips.
  CentrarFormulario(*this);
}

void CambiarDir::createControls() {
  Shape1[1] = new RectangleOutline(colors::kFrame, this);
  Shape1[1]->setObjectName(name("Shape1", 1));
  Shape1[1]->setGeometry(twips::toPixels(285, 270, 7395, 2025));

  // Rows are listed programs first (index 1) and then data (index 0), so creation and positions
  // run from the top down, while the arrays use index 1 for programs and 0 for data: Lb(3) and
  // Cmp(1) against Lb(2) and Cmp(0).
  const struct {
    int index;
    const char* caption;
    int labelTop, boxTop, imgTop, browseTop;
    const QString* browseTooltip;
  } rows[2] = {
      {1, "Directorio donde están instalados los programas (*.EXE)", 630, 885, 855, 870,
       &kTooltipProgramas},
      {0, "Directorio donde están los datos", 1365, 1620, 1590, 1605, &kTooltipDatos},
  };
  for (const auto& row : rows) {
    const int i = row.index;
    QLabel* label = new QLabel(QString::fromUtf8(row.caption), this);
    Lb[i + 2] = label;
    label->setObjectName(name("Lb", i + 2));
    label->setFont(fonts::font(QStringLiteral("Arial"), 9));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colors::kCaption);
    label->setPalette(pal);
    label->move(twips::toPixels(645), twips::toPixels(row.labelTop));
    label->adjustSize();

    Cmp[i] = new QLineEdit(this);
    Cmp[i]->setObjectName(name("Cmp", i));
    Cmp[i]->setGeometry(twips::toPixels(645, row.boxTop, 6195, 260));
    Cmp[i]->setFrame(false);
    Cmp[i]->setFont(fonts::font(QStringLiteral("Arial"), 9));
    QPalette caja = Cmp[i]->palette();
    caja.setColor(QPalette::Base, colors::kBox);
    caja.setColor(QPalette::Text, colors::kText);
    Cmp[i]->setPalette(caja);
    Cmp[i]->setAccessibleName(label->text());
    // The dialog filters the box's events so that eventFilter can select its text when the box
    // gains focus.
    Cmp[i]->installEventFilter(this);

    Img[i] = new ClickableImage(this);
    Img[i]->setObjectName(name("Img", i));
    Img[i]->setPixmap(pictures::viewFolder());
    Img[i]->setGeometry(twips::toPixels(6870, row.imgTop, 300, 300));
    Img[i]->setToolTip(kTooltipVer);
    Img[i]->setAccessibleName(kTooltipVer.trimmed());
    Img[i]->setCursor(Qt::WhatsThisCursor);
    // `i` is captured by value, so each picture opens its own row's folder.
    connect(Img[i], &ClickableImage::clicked, this, [this, i] { Img_Click(i); });

    ClickableImage* browse = new ClickableImage(this);
    (i == 1 ? Image2 : Image1) = browse;
    browse->setObjectName(i == 1 ? QStringLiteral("Image2") : QStringLiteral("Image1"));
    browse->setPixmap(pictures::browseFolder());
    browse->setGeometry(twips::toPixels(7215, row.browseTop, 225, 270));
    browse->setToolTip(*row.browseTooltip);
    browse->setAccessibleName(row.browseTooltip->trimmed());
    browse->setCursor(Qt::WhatsThisCursor);
  }
  // The programs row's browse picture is Image2 and the data row's is Image1; both are connected
  // after the loop, once both exist.
  connect(Image2, &ClickableImage::clicked, this, &CambiarDir::ExaminarProgramas);
  connect(Image1, &ClickableImage::clicked, this, &CambiarDir::ExaminarDatos);

  const struct {
    const char* caption;
    int left;
  } buttons[2] = {{"&Salir", 4020}, {"&Aceptar", 2730}};
  for (int i = 0; i < 2; ++i) {
    CmOp[i] = new QPushButton(QString::fromUtf8(buttons[i].caption), this);
    CmOp[i]->setObjectName(name("CmOp", i));
    CmOp[i]->setGeometry(twips::toPixels(buttons[i].left, 2580, 1200, 345));
    CmOp[i]->setFont(fonts::font(QStringLiteral("MS Sans Serif"), 8.25));  // not bold
    connect(CmOp[i], &QPushButton::clicked, this, [this, i] { CmOp_Click(i); });
  }
  // Aceptar is the default button, so Enter in a box starts the save.
  CmOp[1]->setDefault(true);

  // Tab order from the top; the data directory, which the dialog is named
  // after, has the focus when it opens.
  setTabOrder(Cmp[1], Cmp[0]);
  setTabOrder(Cmp[0], CmOp[1]);
  setTabOrder(CmOp[1], CmOp[0]);
  Cmp[0]->setFocus();
}

QString CambiarDir::applicationDirectory() const {
  // Each Environment field overrides the platform's answer only when it is not empty, so either
  // can be supplied on its own.
  return environment_.applicationDirectory.isEmpty() ? platform_.fs.applicationDirectory()
                                               : environment_.applicationDirectory;
}

QString CambiarDir::applicationExeName() const {
  return environment_.applicationExeName.isEmpty() ? WinFs::applicationExeName()
                                             : environment_.applicationExeName;
}

void CambiarDir::Form_Activate() {
  // Only the first activation loads; later activations, such as after a message box or the picker
  // closes, keep whatever the user has typed.
  if (!PrimeraActivacion) return;
  DirectorioSeleccionado.clear();
  // The executable's directory ends in "\" only at a drive root; it is
  // empty when no drive of the prefix covers it, and then gives no defaults.
  QString directorio = applicationDirectory();
  const bool sinRuta = directorio.isEmpty();
  // Example: a directory of "C:\KOV" gives the defaults "C:\KOV\" and "C:\KOV\DATOS\". An empty
  // directory becomes "\" here, but sinRuta was taken before, so it is never used as a default.
  if (!directorio.endsWith(u'\\')) directorio += u'\\';

  bool faltaDefecto = false;
  QString programas = LeerIni(platform_.profile, kFicheroIni, kSeccion, kClaveProgramas);
  // With no executable directory, a missing key is left empty and only flagged, so the message
  // comes once after both keys and not once per key.
  if (programas.isEmpty() && sinRuta) {
    faltaDefecto = true;
  } else if (programas.isEmpty()) {
    programas = directorio;
    // A missing key is written back at once with its default, so Salir does not undo it.
    GrabarIni(platform_.profile, kFicheroIni, kSeccion, kClaveProgramas, programas);
  }
  // Only the displayed text is upper-cased; the value just written keeps its case.
  Cmp[1]->setText(ucase(programas));

  QString datos = LeerIni(platform_.profile, kFicheroIni, kSeccion, kClaveDatos);
  if (datos.isEmpty() && sinRuta) {
    faltaDefecto = true;
  } else if (datos.isEmpty()) {
    datos = directorio + QStringLiteral("DATOS\\");
    GrabarIni(platform_.profile, kFicheroIni, kSeccion, kClaveDatos, datos);
  }
  Cmp[0]->setText(ucase(datos));
  if (faltaDefecto) {
    platform_.messageBoxes.show(
        kTitulo,
        programFolderOutsidePrefixText(WinFs::applicationHostDirectory(), platform_.fs.prefix()),
        MessageIcon::kExclamation, MessageButtons::kOk);
  }

  FormularioModal::Form_Activate();  // clears PrimeraActivacion, default pointer
}

bool CambiarDir::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    // Only FocusIn on one of the two boxes selects its text, and the event then goes on to the
    // base filter.
    for (QLineEdit* box : Cmp) {
      if (watched == box) SeleccionarTexto(*box);
    }
  }
  return FormularioModal::eventFilter(watched, event);
}

// ---- Browsing and opening ---------------------------------------------------

void CambiarDir::ExaminarProgramas() {
  examinar(1, QStringLiteral("C:\\KOV\\"), QStringLiteral("*.EXE"));
}

void CambiarDir::ExaminarDatos() { examinar(0, QStringLiteral("C:\\"), QString()); }

void CambiarDir::examinar(int index, const QString& inicio, const QString& patron) {
  platform_.mousePointer.set(kPointerHourglass);
  {
    SelecDir picker(platform_, this);
    // The picker's tag is the box's current text, or the start folder when the box holds only
    // blanks.
    picker.setTag(Cmp[index]->text().trimmed().isEmpty() ? inicio : Cmp[index]->text());
    if (!patron.isEmpty()) picker.setPattern(patron);
    picker.exec();
  }
  // An empty DirectorioSeleccionado means nothing was chosen, so the box keeps its text; clearing
  // it afterwards readies the next browse.
  if (!DirectorioSeleccionado.isEmpty()) {
    Cmp[index]->setText(DirectorioSeleccionado);
    DirectorioSeleccionado.clear();
  }
  Cmp[index]->setFocus();
}

void CambiarDir::Img_Click(int index) {
  // Only an existing folder is opened; a refusal goes unreported.
  (void)platform_.shell.openFolder(Cmp[index]->text());
}

void CambiarDir::CmOp_Click(int index) {
  // Index 0 (Salir) rejects without saving; any other index is treated as Aceptar.
  if (index == 0) {
    reject();
    return;
  }
  // When saving fails, the dialog stays open for another try.
  if (GrabarDirectorios() == -1) accept();
}

// ---- Saving -----------------------------------------------------------------

qint16 CambiarDir::GrabarDirectorios() {
  MessageBoxes& boxes = platform_.messageBoxes;
  WinFs& fs = platform_.fs;
  QLineEdit* programas = Cmp[1];
  QLineEdit* datos = Cmp[0];

  if (programas->text().trimmed().isEmpty()) {
    boxes.inform(kTitulo, QStringLiteral("Se ha de informar un directorio de programas."));
    programas->setFocus();
    return 0;
  }
  // The trailing backslash is added to the box itself, so the user sees the exact path that is
  // tested and saved.
  if (!programas->text().endsWith(u'\\')) programas->setText(programas->text() + u'\\');

  if (!sePuedeGuardar(*programas)) return 0;

  // The launcher's own executable for the year must be there. Ours has no
  // extension, so the name without ".EXE" counts as well. A lookup that
  // fails counts as finding nothing.
  const QString ejecutable =
      programas->text() + applicationExeName().left(3) + QStringLiteral("2025");
  auto existe = [&fs](const QString& fichero) {
    const Result<QString> found = fs.dir(fichero, kAttrNormal);
    // A lookup that succeeds but returns an empty name also counts as absent.
    return found.ok() && !found->isEmpty();
  };
  if (!existe(ejecutable + QStringLiteral(".EXE")) && !existe(ejecutable)) {
    boxes.inform(kTitulo,
                 QStringLiteral("En el directorio de programas seleccionado no están instaladas") +
                     QStringLiteral("\r\n") +
                     QStringLiteral("las aplicaciones de KOV Informática."));
    programas->setFocus();
    return 0;
  }
  // Stands whatever the data directory's tests decide.
  if (!grabar(kClaveProgramas, *programas)) return 0;

  if (datos->text().trimmed().isEmpty()) {
    boxes.inform(kTitulo, QStringLiteral("Se ha de informar el directorio de datos."));
    datos->setFocus();
    return 0;
  }
  if (!datos->text().endsWith(u'\\')) datos->setText(datos->text() + u'\\');
  if (!sePuedeGuardar(*datos)) return 0;

  // A lookup that fails is treated like a directory that is missing, so in that case too the user
  // is asked whether to create it.
  const Result<QString> found = fs.dir(datos->text(), kAttrDirectory);
  if (!found.ok() || found->isEmpty()) {
    const int respuesta = boxes.show(
        kTitulo, QStringLiteral("El directorio de datos no existe. ¿Desea crearlo ahora?"),
        MessageIcon::kQuestion, MessageButtons::kYesNo);
    // Any answer but Yes stops before the data key is written, while the programs directory saved
    // above stays written.
    if (respuesta != kAnswerYes) {
      datos->setFocus();
      return 0;
    }
  }
  // Makes what is missing (nothing for an existing directory) and leaves
  // the current directory there; on failure it has told the user.
  if (CrearDirectorio(platform_, datos->text()) != -1) return 0;

  // The data key is written only once its directory has been made or found, and -1 lets CmOp_Click
  // accept.
  if (!grabar(kClaveDatos, *datos)) return 0;
  return -1;
}

}  // namespace kov
