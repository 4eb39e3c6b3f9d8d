#include "directories/selec_dir.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/colors.h"
#include "common/rutinas_kov_inicio.h"
#include "directories/form_controls.h"
#include "directories/list_controls.h"
#include "platform/platform.h"
#include "platform/ui/fonts.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/twips.h"
#include "platform/winfs/winfs.h"

namespace kov {

QString DirectorioSeleccionado;

namespace {

QString name(const char* base, int index) {
  return QStringLiteral("%1(%2)").arg(QLatin1String(base)).arg(index);
}

// White background and the dialogs' text colour, for the three lists.
void paintList(QWidget* list) {
  QPalette pal = list->palette();
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::Text, colors::kText);
  pal.setColor(QPalette::ButtonText, colors::kText);
  pal.setColor(QPalette::WindowText, colors::kText);
  list->setPalette(pal);
}

}  // namespace

SelecDir::SelecDir(Platform& platform, QWidget* parent)
    : FormularioModal(platform, parent, QStringLiteral("SelecDir"),
                      QStringLiteral("Seleccionar un directorio"), 9315, 6780) {
  setFont(fonts::font(QStringLiteral("Arial"), 9));
  createControls();
  RutinasKovInicio::CentrarFormulario(*this);
}

void SelecDir::createControls() {
  const struct {
    int left, top, width, height;
  } frames[4] = {{315, 1560, 4695, 2910},
                 {330, 300, 4680, 1155},
                 {5100, 1560, 3870, 2910},
                 {315, 4590, 8670, 1155}};
  for (int i = 0; i < 4; ++i) {
    Shape1[i] = new RectangleOutline(colors::kFrame, this);
    Shape1[i]->setObjectName(name("Shape1", i));
    Shape1[i]->setGeometry(
        twips::toPixels(frames[i].left, frames[i].top, frames[i].width, frames[i].height));
  }

  const struct {
    const char* caption;
    int left, top;
  } labels[4] = {{"&Unidades de disco", 630, 540},
                 {"&Directorios disponibles", 615, 1770},
                 {"Lista de &Ficheros", 5415, 1770},
                 {"Directorio &seleccionado", 630, 4860}};
  for (int i = 0; i < 4; ++i) {
    Lb[i] = new QLabel(QString::fromUtf8(labels[i].caption), this);
    Lb[i]->setObjectName(name("Lb", i));
    QPalette pal = Lb[i]->palette();
    pal.setColor(QPalette::WindowText, colors::kCaption);
    Lb[i]->setPalette(pal);
    Lb[i]->move(twips::toPixels(labels[i].left), twips::toPixels(labels[i].top));
  }

  Drive1 = new DriveList(platform_.fs, this);
  Drive1->setObjectName(QStringLiteral("Drive1"));
  Drive1->setGeometry(twips::toPixels(630, 825, 3795, 360));
  paintList(Drive1);

  ImDir = new QLabel(this);
  ImDir->setObjectName(QStringLiteral("ImDir"));
  ImDir->setPixmap(pictures::drive());
  ImDir->setGeometry(twips::toPixels(4485, 870, 225, 270));

  Dir1 = new DirectoryList(platform_.fs, this);
  Dir1->setObjectName(QStringLiteral("Dir1"));
  Dir1->setGeometry(twips::toPixels(615, 2085, 4125, 2250));
  paintList(Dir1);

  File1 = new FileList(platform_.fs, this);
  File1->setObjectName(QStringLiteral("File1"));
  File1->setGeometry(twips::toPixels(5310, 2100, 3420, 2190));
  File1->setFont(fonts::font(QStringLiteral("MS Sans Serif"), 9.75));
  paintList(File1);

  Cmp = new QLineEdit(this);
  Cmp->setObjectName(QStringLiteral("Cmp"));
  Cmp->setGeometry(twips::toPixels(630, 5130, 7980, 280));
  Cmp->setFrame(false);
  Cmp->setFont(fonts::font(QStringLiteral("Arial"), 8.25));
  QPalette caja = Cmp->palette();
  caja.setColor(QPalette::Base, colors::kBox);
  caja.setColor(QPalette::Text, colors::kText);
  Cmp->setPalette(caja);

  const struct {
    const char* caption;
    int left, top, width, height;
  } buttons[2] = {{"&Cancelar", 4890, 6135, 1200, 345}, {"&Aceptar", 3585, 6135, 1250, 345}};
  for (int i = 0; i < 2; ++i) {
    CmOp[i] = new QPushButton(QString::fromUtf8(buttons[i].caption), this);
    CmOp[i]->setObjectName(name("CmOp", i));
    CmOp[i]->setGeometry(
        twips::toPixels(buttons[i].left, buttons[i].top, buttons[i].width, buttons[i].height));
    connect(CmOp[i], &QPushButton::clicked, this, [this, i] { CmOp_Click(i); });
  }
  CmOp[1]->setDefault(true);

  // Each label's mnemonic goes to the control below it, which it names.
  QWidget* buddies[4] = {Drive1, Dir1, File1, Cmp};
  for (int i = 0; i < 4; ++i) {
    Lb[i]->setBuddy(buddies[i]);
    Lb[i]->adjustSize();
    buddies[i]->setAccessibleName(Lb[i]->text().remove(u'&'));
  }

  // Tab order: the lists from the top, the box, then the buttons; the
  // directory list has the focus when the picker opens.
  setTabOrder(Drive1, Dir1);
  setTabOrder(Dir1, File1);
  setTabOrder(File1, Cmp);
  setTabOrder(Cmp, CmOp[1]);
  setTabOrder(CmOp[1], CmOp[0]);
  Dir1->setFocus();

  // Where the picker starts before its activation: the current directory.
  (void)Dir1->setPath(platform_.fs.currentDirectory());
  File1->setPath(Dir1->path());

  connect(Cmp, &QLineEdit::textChanged, this, &SelecDir::Cmp_Change);
  connect(Drive1, &DriveList::changed, this, &SelecDir::Drive1_Change);
  connect(Dir1, &DirectoryList::changed, this, &SelecDir::Dir1_Change);
  connect(Dir1, &DirectoryList::clicked, this, &SelecDir::Dir1_Click);
}

void SelecDir::setPattern(const QString& pattern) { File1->setPattern(pattern); }

// Runs once: a later activation (after a message box, or back from another
// program) would start the picker over.
void SelecDir::Form_Activate() {
  if (!PrimeraActivacion) return;
  FormularioModal::Form_Activate();  // the default pointer
  DirectorioSeleccionado.clear();
  // From here on a step that fails is skipped.
  const Result<QString> found = platform_.fs.dir(Tag, kAttrDirectory);
  if (!found.ok() || found->isEmpty()) Tag.clear();
  if (Tag.isEmpty()) {
    Cmp->setText(platform_.fs.currentDirectory());
  } else {
    Cmp->setText(Tag);
    (void)Drive1->setDrive(Tag);
    (void)Dir1->setPath(Tag);
  }
}

void SelecDir::Cmp_Change() {
  // A lookup that fails counts as a find; a text that names a file, or
  // nothing, leaves the lists where they are.
  const Result<QString> found = platform_.fs.dir(Cmp->text(), kAttrDirectory);
  if (found.ok() && found->isEmpty()) return;
  (void)Drive1->setDrive(Cmp->text());
  (void)Dir1->setPath(Cmp->text());  // the text read afresh: the drive's change may have moved it
}

void SelecDir::Drive1_Change() {
  if (Dir1->setPath(Drive1->drive()).ok()) return;
  platform_.messageBoxes.show(QStringLiteral("Información       "),
                              QStringLiteral("La unidad no está disponible."),
                              MessageIcon::kInformation, MessageButtons::kOk);
  // back to the current drive
  (void)Drive1->setDrive(platform_.fs.currentDirectory());
}

void SelecDir::Dir1_Change() {
  File1->setPath(Dir1->path());
  Cmp->setText(Dir1->entry(Dir1->listIndex()));
}

void SelecDir::Dir1_Click() { Cmp->setText(Dir1->entry(Dir1->listIndex())); }

void SelecDir::CmOp_Click(int index) {
  if (index == 1) {
    DirectorioSeleccionado = Cmp->text();
    accept();
  } else {
    reject();
  }
}

}  // namespace kov
