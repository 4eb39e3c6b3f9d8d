#include "launcher/kov_inicio.h"

#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QResource>

#include "common/colors.h"
#include "common/rutinas_kov_inicio.h"
#include "directories/cambiar_dir.h"
#include "launcher/active_label.h"
#include "launcher/addresses.h"
#include "launcher/artwork/pictures.h"
#include "launcher/comprobar_run_time.h"
#include "launcher/rounded_frame.h"
#include "platform/platform.h"
#include "platform/process/processes.h"
#include "platform/process/start_failure.h"
#include "platform/profile/cp1252.h"
#include "platform/profile/profile.h"
#include "platform/shell/shell.h"
#include "platform/ui/fonts.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/mouse_pointer.h"
#include "platform/ui/twips.h"
#include "platform/winfs/winfs.h"
#include "repair/reparar_bd.h"

namespace kov {

using namespace RutinasKovInicio;

const QColor Kov_Inicio::kAccentColor{178, 34, 69};
const QColor Kov_Inicio::kLinkColor = colors::kText;
const QColor Kov_Inicio::kActiveLinkColor{0, 0, 0};

namespace {

constexpr int kClientWidth = 14940;     // twips
constexpr int kClientHeight = 10395;    // twips
constexpr int kLinksRightEdge = 13740;  // twips: LbMail, LbWWW and LbPathDatos end here

const QString kSettingsFile = QStringLiteral("KOV.Ini");
const QString kSettingsSection = QStringLiteral("General");
const QString kDataDirectoryCaption = QStringLiteral("Directorio de datos en  ");
const QString kTooltipImage2 = QStringLiteral(" En el 2025 se celebra el año Quiroval ");
const QString kTooltipPathDatos = QStringLiteral(" Cambiar directorios ... ");

// Picture of each row: resource, left, top, width, height (twips).
struct PicturePlacement {
  const char* resource;
  int left, top, width, height;
};
constexpr PicturePlacement kPictures[kApplicationRows] = {
    {":/kov/im0.bmp", 5730, 2760, 4050, 1080},  {":/kov/im1.bmp", 5730, 4230, 4050, 1080},
    {":/kov/im2.bmp", 5730, 5700, 4050, 1080},  {":/kov/im3.bmp", 5730, 7170, 4050, 1080},
    {":/kov/im4.jpg", 11760, 3210, 2010, 1485}, {":/kov/im5.bmp", 11790, 4890, 2025, 1650},
};

// Upper case letter by letter, as the system's code page does it: "ß" stays
// one letter (QString::toUpper would make it "SS" and change the path).
QString ucase(const QString& text) {
  QString upper = text;
  for (QChar& c : upper) c = c.toUpper();
  return upper;
}

QString name(const char* base, int index) {
  return QStringLiteral("%1(%2)").arg(QLatin1String(base)).arg(index);
}

}  // namespace

Kov_Inicio::Kov_Inicio(Platform& platform, QWidget* parent)
    : Kov_Inicio(platform, Environment{}, parent) {}

Kov_Inicio::Kov_Inicio(Platform& platform, Environment environment, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      platform_(platform),
      environment_(std::move(environment)) {
  if (!environment_.runtimeCheck) environment_.runtimeCheck = &::ComprobarRunTime;
  setObjectName(QStringLiteral("Kov_Inicio"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);  // the window itself takes every key
  resize(twips::toPixels(kClientWidth, kClientHeight));
  background_ =
      QPixmap::fromImage(loadPicture(QStringLiteral(":/kov/fondo.jpg"), devicePixelRatio()));
  createControls();
  connectControls();
  Form_Load();
}

Kov_Inicio::~Kov_Inicio() = default;

QImage Kov_Inicio::loadPicture(const QString& resource, qreal devicePixelRatio) {
  const QFileInfo info(resource);
  if (devicePixelRatio > 1.0) {
    const QString doubled =
        info.path() + u'/' + info.completeBaseName() + QStringLiteral("@2x.") + info.suffix();
    QImage picture = QFile::exists(doubled) ? readPicture(doubled) : QImage();
    if (!picture.isNull()) {
      picture.setDevicePixelRatio(2.0);
      return picture;
    }
  }
  return readPicture(resource);
}

QImage Kov_Inicio::readPicture(const QString& resource) {
  const QFileInfo info(resource);
  const QResource decoded(info.path() + QStringLiteral("/decoded/") + info.fileName());
  if (decoded.isValid()) {
    // Uncompressed, the pixels lie in the executable for the whole run: the
    // picture is made over them, with no copy.
    QImage picture = decoded.compressionAlgorithm() == QResource::NoCompression
                         ? artwork::wrap(QByteArrayView(
                               reinterpret_cast<const char*>(decoded.data()), decoded.size()))
                         : artwork::deserialize(decoded.uncompressedData());
    if (!picture.isNull()) return picture;
  }
  return artwork::decode(resource);
}

// ---- Controls ---------------------------------------------------------------

QLabel* Kov_Inicio::createPicture(const QString& objectName, const QString& resource, int left,
                                  int top, int width, int height) {
  auto* picture = new QLabel(this);
  picture->setObjectName(objectName);
  picture->setPixmap(QPixmap::fromImage(loadPicture(resource, devicePixelRatio())));
  picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  picture->setGeometry(twips::toPixels(left, top, width, height));
  picture->setFocusPolicy(Qt::NoFocus);
  return picture;
}

ActiveLabel* Kov_Inicio::createTextLabel(const QString& objectName, const QString& fontFamily,
                                         double pointSize, Qt::Alignment alignment, int left,
                                         int top, int width, int height) {
  auto* label = new ActiveLabel(this);
  label->setObjectName(objectName);
  label->setFont(fonts::font(fontFamily, pointSize));
  label->setAlignment(alignment | Qt::AlignTop);
  label->setGeometry(twips::toPixels(left, top, width, height));
  setLinkColor(label, kLinkColor);
  return label;
}

void Kov_Inicio::createControls() {
  // Image2, the tribute picture: a link with its own pointer and tooltip.
  Image2 = new ActiveLabel(this);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setPixmap(
      QPixmap::fromImage(loadPicture(QStringLiteral(":/kov/image2.bmp"), devicePixelRatio())));
  Image2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image2->setGeometry(twips::toPixels(1380, 2670, 3075, 5850));
  Image2->setCursor(Qt::WhatsThisCursor);
  Image2->setToolTip(kTooltipImage2);
  Image2->setAccessibleName(kTooltipImage2.trimmed());

  // The six pictures lie under their click areas and take no events.
  for (int i = 0; i < kApplicationRows; ++i) {
    const PicturePlacement& p = kPictures[i];
    Im[i] = createPicture(name("Im", i), QString::fromLatin1(p.resource), p.left, p.top, p.width,
                          p.height);
    Im[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  Image1 = createPicture(QStringLiteral("Image1"), QStringLiteral(":/kov/image1.bmp"), 11790, 6780,
                         2115, 540);
  Image1->setAttribute(Qt::WA_NoMousePropagation);  // a move over it changes nothing

  LbEjer = createTextLabel(QStringLiteral("LbEjer"), QStringLiteral("Arial"), 27.75,
                           Qt::AlignHCenter, 11910, 1370, 1140, 675);
  setLinkColor(LbEjer, kAccentColor);
  LbMail = createTextLabel(QStringLiteral("LbMail"), QStringLiteral("Arial"), 12, Qt::AlignRight,
                           11970, 7530, 1770, 285);
  LbWWW = createTextLabel(QStringLiteral("LbWWW"), QStringLiteral("Arial"), 12, Qt::AlignRight,
                          12000, 7875, 1740, 285);
  LbCpy = createTextLabel(QStringLiteral("LbCpy"), QStringLiteral("Microsoft Sans Serif"), 9,
                          Qt::AlignLeft, 480, 9780, 2055, 225);
  LbPathDatos =
      createTextLabel(QStringLiteral("LbPathDatos"), QStringLiteral("Microsoft Sans Serif"), 9.75,
                      Qt::AlignRight, 12570, 9765, 1170, 240);
  LbPathDatos->setCursor(Qt::WhatsThisCursor);
  LbPathDatos->setToolTip(kTooltipPathDatos);
  setRightAlignedCaption(LbMail, QString::fromLatin1(kMakerEmail));
  setRightAlignedCaption(LbWWW, QString::fromLatin1(kMakerWebHost));

  // The frame, then the click areas above everything: they are placed at load.
  Sh[0] = new RoundedFrame(this);
  Sh[0]->setObjectName(QStringLiteral("Sh(0)"));
  Sh[0]->setBorderColor(kAccentColor);
  for (int i = 0; i < kApplicationRows; ++i) {
    Lb[i] = new ActiveLabel(this);
    Lb[i]->setObjectName(name("Lb", i));
    Lb[i]->setFrameStyle(QFrame::Box | QFrame::Plain);  // a border at design, removed at load
  }
}

void Kov_Inicio::connectControls() {
  for (int i = 0; i < kApplicationRows; ++i) {
    connect(Lb[i], &ActiveLabel::clicked, this, [this, i] { Lb_Click(i); });
    connect(Lb[i], &ActiveLabel::pointerMoved, this, [this, i] { Lb_MouseMove(i); });
  }
  connect(LbPathDatos, &ActiveLabel::clicked, this, &Kov_Inicio::LbPathDatos_Click);
  connect(LbMail, &ActiveLabel::clicked, this, &Kov_Inicio::LbMail_Click);
  connect(LbWWW, &ActiveLabel::clicked, this, &Kov_Inicio::LbWWW_Click);
  connect(Image2, &ActiveLabel::clicked, this, &Kov_Inicio::Image2_Click);
  connect(LbMail, &ActiveLabel::pointerMoved, this, [this] { linkStep(LbMail); });
  connect(LbWWW, &ActiveLabel::pointerMoved, this, [this] { linkStep(LbWWW); });
  connect(LbPathDatos, &ActiveLabel::pointerMoved, this, [this] { linkStep(LbPathDatos); });
}

void Kov_Inicio::setLinkColor(QLabel* label, const QColor& color) {
  QPalette pal = label->palette();
  if (pal.color(QPalette::WindowText) == color) return;
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
}

void Kov_Inicio::setRightAlignedCaption(QLabel* label, const QString& caption) {
  const int right = twips::toPixels(kLinksRightEdge);
  label->setText(caption);
  label->adjustSize();
  label->move(right - label->width(), label->y());
}

// ---- Load, resize, keys -----------------------------------------------------

void Kov_Inicio::Form_Load() {
  CentrarFormulario(*this);
  setWindowTitle(QStringLiteral("ORBANTE - Ejercicio ") + QString::number(kEjercicio));
  LbCpy->setText(QStringLiteral("© ") + QString::number(kEjercicio) +
                 QStringLiteral(" KOV Informática, S.L."));
  LbCpy->adjustSize();
  // LbEjer is centred and sized to its text: it keeps the centre of its box.
  const int centre = LbEjer->geometry().center().x();
  LbEjer->setText(QString::number(kEjercicio));
  LbEjer->adjustSize();
  LbEjer->move(centre - LbEjer->width() / 2, LbEjer->y());
  setRightAlignedCaption(LbPathDatos, QString());
  // The frame the window manager adds is outside our control: the client
  // area is what we measure and keep.
  AnchoMaximo = static_cast<int>(twips::fromPixels(width()));
  AltoMaximo = static_cast<int>(twips::fromPixels(height()));
  IndiceActivo = -1;
  for (int i = 0; i < kApplicationRows; ++i) {
    const QRect picture = Im[i]->geometry();
    Lb[i]->setGeometry(picture.adjusted(-1, -1, 1, 1));  // 15 twips beyond on every side
    Lb[i]->setFrameStyle(QFrame::NoFrame);
  }
  Sh[0]->hide();
  Aplicaciones = applicationTable();
  for (int i = 0; i < kApplicationRows; ++i) Lb[i]->setAccessibleName(Aplicaciones[i].title);
  PresentarPathDatos();
}

void Kov_Inicio::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  if (AnchoMaximo == 0) return;  // before load
  const int maxWidth = twips::toPixels(AnchoMaximo);
  const int maxHeight = twips::toPixels(AltoMaximo);
  if (width() > maxWidth) resize(maxWidth, height());
  if (height() > maxHeight) resize(width(), maxHeight);
}

void Kov_Inicio::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      close();
      break;
    case Qt::Key_Up:
      frameStep(IndiceActivo == -1 ? 0 : IndiceActivo - 1);
      break;
    case Qt::Key_Down:
      frameStep(IndiceActivo == -1 ? 0 : IndiceActivo + 1);
      break;
    default:
      break;
  }
  event->accept();
}

void Kov_Inicio::mouseMoveEvent(QMouseEvent* event) {
  // Only moves over the window's own surface get here: the labels take their
  // own, and the other controls stop them.
  event->accept();
  clearFrame();
}

void Kov_Inicio::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  if (!background_.isNull()) painter.drawPixmap(0, 0, background_);
}

// ---- Highlight and links ----------------------------------------------------

void Kov_Inicio::Lb_MouseMove(int index) { frameStep(index); }

void Kov_Inicio::frameStep(int index) {
  setLinkColor(LbMail, kLinkColor);
  setLinkColor(LbWWW, kLinkColor);
  setLinkColor(LbPathDatos, kLinkColor);
  if (index < 0 || index >= kApplicationRows) return;
  if (index == IndiceActivo) return;
  IndiceActivo = static_cast<qint16>(index);
  Sh[0]->setGeometry(Lb[index]->geometry());
  Sh[0]->show();
}

void Kov_Inicio::clearFrame() {
  setLinkColor(LbMail, kLinkColor);
  setLinkColor(LbWWW, kLinkColor);
  setLinkColor(LbPathDatos, kLinkColor);
  Sh[0]->hide();
  IndiceActivo = -1;
}

void Kov_Inicio::linkStep(QLabel* link) {
  setLinkColor(link, kActiveLinkColor);
  for (QLabel* other : {static_cast<QLabel*>(LbMail), static_cast<QLabel*>(LbWWW),
                        static_cast<QLabel*>(LbPathDatos)}) {
    if (other != link) setLinkColor(other, kLinkColor);
  }
  Sh[0]->hide();
  IndiceActivo = -1;
}

void Kov_Inicio::LbMail_Click() { EnviarCorreo(QString::fromLatin1(kMakerEmail)); }

void Kov_Inicio::LbWWW_Click() { AccederPagina(platform_, QString::fromLatin1(kMakerWebHost)); }

void Kov_Inicio::Image2_Click() { AccederPagina(platform_, QString::fromLatin1(kFoundationUrl)); }

void Kov_Inicio::EnviarCorreo(const QString& direccion) {
  platform_.mousePointer.set(kPointerHourglass);
  // A refusal (no mail program) is not reported.
  (void)platform_.shell.open(QStringLiteral("mailto:") + direccion);
  platform_.mousePointer.set(kPointerDefault);
}

// ---- Directories ------------------------------------------------------------

void Kov_Inicio::PresentarPathDatos() {
  PathAplicacion =
      ucase(LeerIni(platform_.profile, kSettingsFile, kSettingsSection, QStringLiteral("PathAplicacion")));
  PathDatos = ucase(LeerIni(platform_.profile, kSettingsFile, kSettingsSection, QStringLiteral("PathDatos")));
  if (!PathDatos.isEmpty()) {
    setRightAlignedCaption(LbPathDatos, kDataDirectoryCaption + PathDatos);
    return;
  }
  if (!PathAplicacion.isEmpty()) {
    setRightAlignedCaption(LbPathDatos, kDataDirectoryCaption + PathAplicacion);
    return;
  }
  // First start: the executable's directory and DATOS below it.
  QString directorio = environment_.applicationDirectory.isEmpty() ? platform_.fs.applicationDirectory()
                                                             : environment_.applicationDirectory;
  // A folder no drive of the prefix covers has no Windows path: nothing is
  // written, and the user is told where the program has to be.
  if (directorio.isEmpty()) {
    setRightAlignedCaption(LbPathDatos, kDataDirectoryCaption);
    platform_.messageBoxes.show(windowTitle(),
                                programFolderOutsidePrefixText(WinFs::applicationHostDirectory(),
                                                               platform_.fs.prefix()),
                                MessageIcon::kExclamation, MessageButtons::kOk);
    return;
  }
  if (!directorio.endsWith(u'\\')) directorio += u'\\';  // a drive root already ends in one
  PathAplicacion = ucase(directorio);
  PathDatos = PathAplicacion + QStringLiteral("DATOS\\");
  setRightAlignedCaption(LbPathDatos, kDataDirectoryCaption + PathDatos);
  // The suite's programs read the file as cp1252: a name they cannot use is
  // never written, and the user is told where the program has to be.
  if (!cp1252::canEncode(PathAplicacion)) {
    platform_.messageBoxes.show(
        windowTitle(),
        QStringLiteral("El nombre de la carpeta del programa tiene caracteres que los programas "
                       "de Windows no pueden usar:") +
            QStringLiteral("\r\r") + PathAplicacion + QStringLiteral("\r\r") +
            QStringLiteral("Coloque el programa en una carpeta cuyo nombre solo tenga letras, "
                           "números y signos del alfabeto occidental, y vuelva a iniciarlo."),
        MessageIcon::kExclamation, MessageButtons::kOk);
    return;
  }
  // Both keys in one rewrite: a start cut short never leaves one without the
  // other. A failed write is ignored: the next start finds no keys and writes
  // them again.
  GrabarIni(platform_.profile, kSettingsFile, kSettingsSection,
            {{QStringLiteral("PathAplicacion"), PathAplicacion},
             {QStringLiteral("PathDatos"), PathDatos}});
  if (!platform_.fs.directoryExists(PathDatos)) CrearDirectorio(platform_, PathDatos);
}

void Kov_Inicio::LbPathDatos_Click() {
  platform_.mousePointer.set(kPointerHourglass);
  {
    CambiarDir dialogo(platform_, {environment_.applicationDirectory, environment_.applicationExeName}, this);
    dialogo.exec();
  }  // released here: the next click loads the directories afresh
  PresentarPathDatos();
}

// ---- Pictures ---------------------------------------------------------------

void Kov_Inicio::Lb_Click(int index) {
  if (index == kRepairRow) {
    platform_.mousePointer.set(kPointerHourglass);
    RepararBD dialogo(platform_, this);
    dialogo.exec();
    return;
  }
  if (index == kBackupRow) {
    EjecutarCopiaSeguridad();
    return;
  }
  if (environment_.runtimeCheck(platform_, this) != 0) EjecutarAplicacion(index);
}

void Kov_Inicio::EjecutarAplicacion(int index) {
  activateOrStart(
      index, QStringLiteral("No se ha encontrado el programa para acceder a la aplicación de:"));
}

void Kov_Inicio::EjecutarCopiaSeguridad() {
  activateOrStart(kBackupRow,
                  QStringLiteral("No se ha encontrado el programa para realizar la Copia de "
                                 "Seguridad."));
}

// Brings the running copy of `row` to the front, else starts its program
// from the programs directory, else tells the user it is missing. Each step
// that fails is skipped.
void Kov_Inicio::activateOrStart(int row, const QString& notFoundText) {
  const ApplicationRow& application = Aplicaciones[row];
  if (platform_.processes.activate(application.title).ok()) return;
  const QString program = PathAplicacion + application.program;
  // A lookup that fails (drive not ready...) counts as found: the start is tried.
  const Result<QString> found = platform_.fs.dir(program, kAttrNormal);
  if (!found.ok() || !found.value().isEmpty()) {
    // A failed start is not reported, but for one: on Linux the suite's
    // programs need wine, and without it nothing at all would happen.
    const Result<std::int64_t> started = platform_.processes.start(program);
    if (!started.ok() && isWineMissing(started.status())) {
      platform_.messageBoxes.show(
          windowTitle(),
          QStringLiteral("Los programas de ORBANTE son programas de Windows y necesitan Wine "
                         "para funcionar, pero Wine no está instalado en este equipo.\r\r"
                         "Instale el paquete «%1» (por ejemplo, con la orden "
                         "«sudo apt install %1») y vuelva a intentarlo.")
              .arg(QLatin1String(WineMissing::kPackage)),
          MessageIcon::kExclamation, MessageButtons::kOk);
    }
    return;
  }
  platform_.messageBoxes.show(windowTitle(),
                              notFoundText + QStringLiteral("\r\r") + application.title,
                              MessageIcon::kInformation, MessageButtons::kOk);
}

}  // namespace kov
