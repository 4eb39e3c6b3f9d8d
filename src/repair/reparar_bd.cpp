/*
 * The modal dialog that checks the applications and data partition chosen for a database repair
 * run, then asks for confirmation and starts the run. The constructor builds the controls and
 * centres the window. The first activation reads PathDatos from KOV.INI, ticks all four boxes and
 * sets the year suffix. INICIO goes through IniciarReparacion, which checks that a box is ticked,
 * that the partition is filled in, has a drive or resolves to a folder, exists, and holds at least
 * one database, and only on a Yes calls ProcesoReparacion. While running_ is set, done only notes
 * the close request, and IniciarReparacion ignores further presses.
 */
#include "repair/reparar_bd.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>

#include "common/colors.h"
#include "common/rutinas_kov_inicio.h"
#include "platform/platform.h"
#include "platform/ui/folder_chooser.h"
#include "platform/ui/fonts.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/mouse_pointer.h"
#include "platform/ui/twips.h"
#include "platform/winfs/winfs.h"
#include "repair/database_maintenance.h"

namespace kov {
namespace {

// Client size passed to FormularioModal; the controls below are placed in twips through
// twips::toPixels.
constexpr int kClientWidth = 11250;
constexpr int kClientHeight = 5610;

// Its last two digits become SufijoEjercicio in Form_Activate: 2025 gives 25, so the databases
// looked for are named like GEN25.MDB.
constexpr int kEjercicio = 2025;

const QString kInformacion = QStringLiteral("Información");

// The line break of the messages.
const QString kCrLf = QStringLiteral("\r\n");

// Shared by the captions, the check boxes and the partition box.
QFont arial() { return fonts::font(QStringLiteral("Arial"), 11.25); }

// The partition box: Enter moves the focus on to the next control, and
// gaining the focus selects the whole text.
class PartitionBox : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  // Enter is swallowed and the focus moves on in the tab order set by createControls, so from the
  // partition box it goes to INICIO.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      event->accept();  // swallowed; a Tab instead
      focusNextChild();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
  void focusInEvent(QFocusEvent* event) override {
    // The base handler runs first so the focus is in place before the text is selected.
    QLineEdit::focusInEvent(event);
    RutinasKovInicio::SeleccionarTexto(*this);
  }
};

// A rectangle outline drawn over the background; clicks go through it.
class ShapeOutline : public QWidget {
 public:
  ShapeOutline(QWidget* parent, const QColor& colour) : QWidget(parent), colour_(colour) {
    // Mouse clicks go through the outline, so the check boxes inside Shape1(0) stay clickable.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(colour_);
    // Shrinking by one pixel keeps the 1-pixel pen's right and bottom edges inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }

 private:
  QColor colour_;
};

// `font`, made smaller a quarter of a point at a time while `text` drawn
// with it on `device` would not fit `width` (its advance or its ink,
// whichever reaches further) on a screen at scale 1 or at scale 2: the
// glyphs of a font twice the size are not always exactly twice as wide.
QFont fittedFont(QFont font, const QString& text, qreal width, QPaintDevice* device) {
  // Scales the font's point size by `scale` and compares the text's furthest reach with the width
  // scaled the same way. For example, at scale 2 a 12-point font becomes 24 points and is compared
  // with twice the width.
  const auto fits = [&](qreal scale) {
    QFont scaled = font;
    scaled.setPointSizeF(font.pointSizeF() * scale);
    const QFontMetricsF metrics(scaled, device);
    return std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right()) <=
           width * scale;
  };
  // Shrinks in 0.25-point steps and never goes below 1 point, so the loop always ends even if the
  // text never fits.
  while (font.pointSizeF() > 1 && !(fits(1) && fits(2)))
    font.setPointSizeF(font.pointSizeF() - 0.25);
  return font;
}

bool startsWithDrive(const QString& text) {
  // Accepts only an ASCII letter followed by a colon: "C:\KOV" passes, while "\\server\share" and
  // "é:" do not.
  return text.size() >= 2 && text[1] == u':' && text[0].isLetter() && text[0].unicode() < 128;
}

}  // namespace

// ownMaintenance_ is created only when no maintenance is given. It is declared before
// maintenance_, so it exists by the time the reference binds to it.
RepararBD::RepararBD(Platform& platform, QWidget* parent, DatabaseMaintenance* maintenance)
    : FormularioModal(platform, parent, QStringLiteral("RepararBD"),
                      QStringLiteral("Reparar Bases de Datos"), kClientWidth, kClientHeight),
      ownMaintenance_(maintenance ? nullptr : std::make_unique<DaoMaintenance>(platform)),
      maintenance_(maintenance ? *maintenance : *ownMaintenance_) {
  createControls();
  // Load
  RutinasKovInicio::centreWindow(*this);  // whatever the screen height
  // LbMsg is created holding its own name; clearing and shrinking it leaves no text on screen
  // until a run writes to it.
  LbMsg->clear();
  LbMsg->adjustSize();
  // Makes Form_Activate do its setup on the first activation only.
  PrimeraActivacion = true;
}

RepararBD::~RepararBD() = default;

QPixmap RepararBD::imSelPicture() {
  // Drawn at 15 x 18 and scaled by the label to its 225 x 270 twip rectangle.
  QPixmap picture(15, 18);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setPen(QColor(0xA0, 0x60, 0x10));
  p.setBrush(colors::kFrame);
  p.drawRect(0, 0, 14, 17);
  p.setPen(QColor(0xFF, 0xD8, 0x90));
  p.drawLine(1, 1, 13, 1);
  p.drawLine(1, 1, 1, 16);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x30, 0x30, 0x30));
  // Four 2 x 2 dots at x 2, 5, 8 and 11 along y 12.
  for (int i = 0; i < 4; ++i) p.drawRect(2 + i * 3, 12, 2, 2);
  return picture;
}

QPixmap RepararBD::imAyudaPicture(qreal devicePixelRatio) {
  // Pixel size grows with the ratio (398 x 122 at 2), while setDevicePixelRatio keeps the logical
  // size at 199 x 61. The painter then works in logical units, and the text is rendered at full
  // resolution instead of being enlarged.
  QPixmap picture(QSize(199, 61) * devicePixelRatio);
  picture.setDevicePixelRatio(devicePixelRatio);
  picture.fill(Qt::white);
  QPainter p(&picture);
  paintImAyuda(p);
  return picture;
}

void RepararBD::paintImAyuda(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colors::kFrame);
  // three discs growing as they rise to the right
  p.drawEllipse(QPointF(9, 50), 6, 6);
  p.drawEllipse(QPointF(24, 36), 9, 9);
  p.drawEllipse(QPointF(44, 19), 13, 13);
  // the name beside them, as large as fits with a pixel to spare
  p.setPen(QColor(0x50, 0x50, 0x50));
  const QString name = QStringLiteral("KOV Profesionales");
  // The area to the right of the largest disc (its right edge is at 57), up to the picture's right
  // edge at 199.
  const QRect box(62, 0, 137, 61);
  // Measures on the device being painted, so the fit follows that device's dots per inch; the
  // picture test paints onto its own recorder.
  p.setFont(fittedFont(fonts::font(QStringLiteral("Arial"), 12, true), name, box.width() - 1,
                       p.device()));
  p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, name);
}

void RepararBD::createControls() {
  // Every position and size here is in twips, turned into pixels.
  auto place = [](QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(twips::toPixels(left, top, width, height));
  };
  // WindowText colours labels and check box captions; Text colours edit text.
  auto colour = [](QWidget* w, const QColor& text) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Text, text);
    w->setPalette(pal);
  };

  Shape1[0] = new ShapeOutline(this, colors::kFrame);
  Shape1[0]->setObjectName(QStringLiteral("Shape1(0)"));
  place(Shape1[0], 300, 330, 10635, 2310);
  Shape1[1] = new ShapeOutline(this, colors::kFrame);
  Shape1[1]->setObjectName(QStringLiteral("Shape1(1)"));
  place(Shape1[1], 285, 2940, 10635, 1590);

  ImAyuda = new QLabel(this);
  ImAyuda->setObjectName(QStringLiteral("ImAyuda"));
  ImAyuda->setPixmap(imAyudaPicture(devicePixelRatio()));
  ImAyuda->setScaledContents(true);
  place(ImAyuda, 975, 1005, 2985, 915);

  // The suits of the Symbol font beside the check boxes, as Unicode
  // characters of a font that has them.
  const struct {
    // The number in the label's objectName, which differs from its slot in LbPunto.
    int index;
    char16_t suit;
    double points;
    // The label's top in twips; every suit shares the left position 4905.
    int top;
  } suits[] = {{15, u'\u2663', 18.75, 630},  // club
               {12, u'\u2665', 18, 1050},    // heart
               {16, u'\u2660', 18, 1395},    // spade
               {14, u'\u2666', 20.25, 1785}};  // diamond
  for (int i = 0; i < 4; ++i) {
    auto* l = new QLabel(QString(QChar(suits[i].suit)), this);
    l->setObjectName(QStringLiteral("LbPunto(%1)").arg(suits[i].index));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(suits[i].points);
    f.setBold(true);
    l->setFont(f);
    colour(l, colors::kFrame);
    l->move(twips::toPixels(4905), twips::toPixels(suits[i].top));
    l->adjustSize();
    // An empty accessible name marks the suit as decoration only.
    l->setAccessibleName(QString());  // decoration
    LbPunto[i] = l;
  }

  // UTF-8 bytes with accented letters, decoded with fromUtf8 below.
  const char* applications[] = {"Facturación", "Renta y Patrimonio", "Sociedades y Cuentas Anuales",
                                "Estimaciones y Gestión de Impresos"};
  const int checkTops[] = {780, 1170, 1545, 1935};
  for (int i = 0; i < 4; ++i) {
    auto* box = new QCheckBox(QString::fromUtf8(applications[i]), this);
    box->setObjectName(QStringLiteral("cCh(%1)").arg(i));
    box->setFont(arial());
    colour(box, colors::kCaption);
    place(box, 5325, checkTops[i], 4080, 255);
    box->setAccessibleName(box->text());
    cCh[i] = box;
  }

  Lb[0] = new QLabel(QStringLiteral("Partición de datos"), this);
  Lb[0]->setObjectName(QStringLiteral("Lb(0)"));
  Lb[0]->setFont(arial());
  colour(Lb[0], colors::kCaption);
  Lb[0]->move(twips::toPixels(930), twips::toPixels(3300));
  Lb[0]->adjustSize();

  auto* box = new PartitionBox(this);
  box->setObjectName(QStringLiteral("Cmp(0)"));
  box->setFrame(false);
  box->setFont(arial());
  QPalette pal = box->palette();
  pal.setColor(QPalette::Base, colors::kRepairBox);
  pal.setColor(QPalette::Text, colors::kText);
  box->setPalette(pal);
  place(box, 930, 3645, 9060, 285);
  box->setAccessibleName(Lb[0]->text());
  // Ties the caption to the box it describes.
  Lb[0]->setBuddy(box);
  Cmp[0] = box;

  ImSel[0] = new QLabel(this);
  ImSel[0]->setObjectName(QStringLiteral("ImSel(0)"));
  ImSel[0]->setPixmap(imSelPicture());
  ImSel[0]->setScaledContents(true);
  place(ImSel[0], 10035, 3645, 225, 270);
  ImSel[0]->setCursor(Qt::WhatsThisCursor);  // arrow with a question mark
  ImSel[0]->setToolTip(QStringLiteral(" Seleccionar una partición ... "));
  ImSel[0]->setAccessibleName(ImSel[0]->toolTip().trimmed());
  // Clicks on ImSel(0) are handled in eventFilter, which opens the folder chooser.
  ImSel[0]->installEventFilter(this);

  LbMsg = new QLabel(QStringLiteral("LbMsg"), this);
  LbMsg->setObjectName(QStringLiteral("LbMsg"));
  LbMsg->setFont(fonts::font(QStringLiteral("MS Sans Serif"), 8.25, true));
  colour(LbMsg, colors::kText);
  LbMsg->setTextFormat(Qt::PlainText);
  place(LbMsg, 930, 4125, 570, 195);

  // Index 1 is INICIO and index 0 is Salir; CmOp_Click branches on this index.
  CmOp[1] = new QPushButton(QStringLiteral("INICIO"), this);
  CmOp[1]->setObjectName(QStringLiteral("CmOp(1)"));
  place(CmOp[1], 4380, 4920, 1200, 400);
  CmOp[0] = new QPushButton(QStringLiteral("&Salir"), this);
  CmOp[0]->setObjectName(QStringLiteral("CmOp(0)"));
  place(CmOp[0], 5685, 4920, 1200, 400);
  CmOp[1]->setAccessibleName(QStringLiteral("INICIO"));
  CmOp[0]->setAccessibleName(QStringLiteral("Salir"));
  for (int i = 0; i < 2; ++i) {
    connect(CmOp[i], &QPushButton::clicked, this, [this, i] { CmOp_Click(i); });
  }

  // Covers every label created above, including ImSel(0), ImAyuda and the suits, so none takes
  // focus or paints a background over the outlines.
  for (QLabel* l : findChildren<QLabel*>()) {
    l->setFocusPolicy(Qt::NoFocus);
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setAutoFillBackground(false);
  }
  // Tab order: the four boxes, then the partition, INICIO and Salir.
  setTabOrder(cCh[0], cCh[1]);
  setTabOrder(cCh[1], cCh[2]);
  setTabOrder(cCh[2], cCh[3]);
  setTabOrder(cCh[3], Cmp[0]);
  setTabOrder(Cmp[0], CmOp[1]);
  setTabOrder(CmOp[1], CmOp[0]);
}

void RepararBD::Form_Activate() {
  if (!PrimeraActivacion) return;
  PrimeraActivacion = false;
  QString partition = RutinasKovInicio::LeerFicheroIni(
      platform_.profile, QStringLiteral("KOV.INI"), QStringLiteral("General"),
      QStringLiteral("PathDatos"));
  // Ensures a trailing backslash, so the database names can be appended directly.
  partition = ConBarra(partition);
  for (QCheckBox* box : cCh) box->setChecked(true);
  // "2025".right(2) is "25", which becomes 25.
  SufijoEjercicio = static_cast<qint16>(QString::number(kEjercicio).right(2).toInt());
  Cmp[0]->setText(partition);
  Cmp[0]->setFocus(Qt::OtherFocusReason);
  RutinasKovInicio::SeleccionarTexto(*Cmp[0]);
  platform_.mousePointer.set(kPointerDefault);
}

void RepararBD::done(int result) {
  // During a run the close is only recorded in closePending_, and the dialog stays open.
  if (running_) {
    closePending_ = true;
    return;
  }
  platform_.mousePointer.set(kPointerDefault);
  FormularioModal::done(result);
}

bool RepararBD::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ImSel[0] && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Only a left-button release inside the picture counts, so dragging off it before releasing
    // cancels the click.
    if (mouse->button() == Qt::LeftButton && ImSel[0]->rect().contains(mouse->position().toPoint())) {
      OpExaminar(0);
      return true;
    }
  }
  return FormularioModal::eventFilter(watched, event);
}

void RepararBD::CmOp_Click(int index) {
  if (index == 0) {
    reject();
  } else {
    IniciarReparacion();
  }
}

// Trailing spaces are removed before the check: "C:\KOV  " becomes "C:\KOV\", "C:\KOV\" stays the
// same, and "" becomes "\".
QString RepararBD::ConBarra(QString path) {
  qsizetype end = path.size();
  while (end > 0 && path[end - 1] == u' ') --end;
  path.truncate(end);
  if (!path.endsWith(u'\\')) path += u'\\';
  return path;
}

qint16 RepararBD::ExisteFichero(const QString& path) const {
  Result<QString> found = platform_.fs.dir(path);
  // Returns -1 only when the search succeeds with a non-empty result; any failure gives 0.
  return found.ok() && !found->isEmpty() ? -1 : 0;
}

qint16 RepararBD::ExisteDirectorio(const QString& path) const {
  Result<QString> found = platform_.fs.dir(path, kAttrDirectory);
  if (!found.ok()) {
    const int number = found.status().runtimeError();
    if (number == kErrPathNotFound) return 0;
    // A failure that carries no error number is reported as kErrPathFileAccess, so an error never
    // reads as 0.
    return static_cast<qint16>(number != 0 ? number : kErrPathFileAccess);
  }
  return found->isEmpty() ? 0 : -1;
}

qint16 RepararBD::ExistenBasesDatos() const {
  const QString partition = ConBarra(Cmp[0]->text());
  int count = 0;
  for (const char* code : {"GEN", "HOX", "ZUM", "YOL", "VOQ"}) {
    const QString path =
        partition + QLatin1String(code) + QStringLiteral("%1.MDB").arg(SufijoEjercicio);
    if (ExisteFichero(path)) ++count;
  }
  return count > 0 ? -1 : 0;
}

void RepararBD::MostrarError(const QString& proceso, const Status& error) {
  platform_.mousePointer.set(kPointerDefault);
  // The message reads: the heading, a blank line, the error's message, a blank line, then the
  // process name.
  const QString text = QStringLiteral("Se ha detectado el siguiente error:") + kCrLf + kCrLf +
                       QString::fromStdString(error.message()) + kCrLf + kCrLf +
                       QStringLiteral("Proceso: ") + proceso;
  platform_.messageBoxes.inform(kInformacion, text);
}

void RepararBD::OpExaminar(int i) {
  FolderChooser* chooser = platform_.folderChooser;
  Result<QString> chosen =
      chooser ? chooser->choose(this, QStringLiteral("Seleccionar partición de datos"),
                                Cmp[i]->text())
              : Result<QString>(Error(ErrorCode::kNotSupported,
                                              "No se puede seleccionar una carpeta."));
  if (chosen.ok()) {
    // A non-empty choice puts the platform's current directory into the box. An empty result
    // leaves the text unchanged.
    if (!chosen->isEmpty()) Cmp[i]->setText(platform_.fs.currentDirectory());
  } else if (chosen.status().runtimeError() != kErrCancelled) {
    MostrarError(windowTitle() + QStringLiteral(": OpExaminar"), chosen.status());
  }
  Cmp[i]->setFocus(Qt::OtherFocusReason);
  RutinasKovInicio::SeleccionarTexto(*Cmp[i]);
}

QString RepararBD::resolvedPartition(const QString& text) const {
  Result<QString> full = platform_.fs.fullPath(text);
  // An unresolvable path and a path that is not an existing folder both give an empty result.
  if (!full.ok() || !platform_.fs.directoryExists(*full)) return {};
  return *full;
}

void RepararBD::IniciarReparacion() {
  // Checks run in order; each failure informs the user, focuses the control at fault and stops.
  if (running_) return;  // a press during a run's pauses
  MessageBoxes& boxes = platform_.messageBoxes;
  int ticked = 0;
  for (QCheckBox* box : cCh) ticked += box->isChecked() ? 1 : 0;
  if (ticked == 0) {
    boxes.inform(kInformacion, QStringLiteral("Se ha de informar una Aplicación."));
    cCh[0]->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (Cmp[0]->text().trimmed().isEmpty()) {
    boxes.inform(kInformacion, QStringLiteral("Se ha de informar la partición de datos."));
    Cmp[0]->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The run works at the root of the partition's drive: a partition without
  // a drive is taken as the folder it names from the current drive, if any.
  if (!startsWithDrive(Cmp[0]->text())) {
    const QString full = resolvedPartition(Cmp[0]->text());
    if (full.isEmpty()) {
      boxes.inform(kInformacion,
                   QStringLiteral("La partición de datos ha de ser una carpeta de una unidad del "
                                  "equipo, con su letra de unidad (por ejemplo C:\\KOV\\DATOS\\)."));
      Cmp[0]->setFocus(Qt::OtherFocusReason);
      return;
    }
    // The box now holds the full path, so the next checks and the run work with a drive letter.
    Cmp[0]->setText(full);
  }
  // Only 0 stops here, which covers not found and path not found.
  if (ExisteDirectorio(Cmp[0]->text()) == 0) {
    boxes.inform(kInformacion, QStringLiteral("La partición de datos informada no existe."));
    Cmp[0]->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (ExistenBasesDatos() == 0) {
    boxes.inform(kInformacion,
                 QStringLiteral("En la partición seleccionada no existe ninguna base de datos") +
                     kCrLf + QStringLiteral("para restaurar del ejercicio %1.").arg(kEjercicio));
    Cmp[0]->setFocus(Qt::OtherFocusReason);
    return;
  }
  const QString question =
      QStringLiteral("ASEGURESE QUE NADIE ESTE TRABAJANDO CON LAS APLICACIONES SELECCIONADAS") +
      kCrLf + QStringLiteral("MIENTRAS SE REALIZA ESTE PROCESO.") + kCrLf + kCrLf +
      QStringLiteral("¿Desea iniciar el proceso de reparación?");
  const int answer = boxes.show(QStringLiteral("Proceso de REPARAR Bases de Datos"), question,
                                MessageIcon::kQuestion, MessageButtons::kYesNo);
  // Any answer other than Yes returns the focus to the partition box without running.
  if (answer == kAnswerYes) {
    ProcesoReparacion();
    return;
  }
  Cmp[0]->setFocus(Qt::OtherFocusReason);
}

}  // namespace kov
