// Kov_Inicio: the main window. Six pictures start or bring to the front the
// suite's programs (or open the repair dialog), a label shows the data
// directory and opens the directory settings, and a frame follows the
// pointer or the arrow keys from picture to picture.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

#include "launcher/aplicaciones.h"

class QLabel;

namespace kov {

struct Platform;
class ActiveLabel;
class RoundedFrame;

class Kov_Inicio : public QWidget {
  Q_OBJECT

 public:
  // The database component check run before an application starts: -1 when
  // it passes, 0 when it failed (the user has seen the notice).
  using RuntimeCheck = std::function<qint16(Platform&, QWidget*)>;

  // What the caller tells the window about the program; an empty member
  // stands for the running program's own.
  struct Environment {
    RuntimeCheck runtimeCheck;     // empty: the real check
    QString applicationDirectory;  // empty: the running executable's (App.Path)
    QString applicationExeName;    // empty: the running executable's (App.EXEName)
  };

  // Builds the window and runs its load steps; show() it afterwards.
  explicit Kov_Inicio(Platform& platform, QWidget* parent = nullptr);
  Kov_Inicio(Platform& platform, Environment environment, QWidget* parent = nullptr);
  ~Kov_Inicio() override;

  // A compiled-in picture (":/kov/name.ext"). For a screen of
  // `devicePixelRatio` above 1 it takes the picture drawn at twice the size
  // ("name@2x.ext") when there is one, marked with ratio 2 so it covers the
  // same place as the ordinary one.
  static QImage loadPicture(const QString& resource, qreal devicePixelRatio = 1.0);

  // Reads both directories from KOV.Ini and shows the data directory; on the
  // first start (neither key set) writes the defaults and creates the data
  // directory.
  void PresentarPathDatos();

  // The window's state: the application table, the directories last read,
  // the framed picture and the size limit.
  const ApplicationTable& aplicaciones() const { return Aplicaciones; }
  const QString& pathAplicacion() const { return PathAplicacion; }
  const QString& pathDatos() const { return PathDatos; }
  qint16 indiceActivo() const { return IndiceActivo; }
  int anchoMaximo() const { return AnchoMaximo; }
  int altoMaximo() const { return AltoMaximo; }

  // Colours of the window.
  static const QColor kAccentColor;      // #B22245, the frame and the year
  static const QColor kLinkColor;        // #404040, link labels at rest
  static const QColor kActiveLinkColor;  // black, the link under the pointer

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The pixels the build decoded from `resource` (under "decoded/" beside
  // it) when it did, else the file decoded now (artwork::decode).
  static QImage readPicture(const QString& resource);

  void createControls();
  QLabel* createPicture(const QString& name, const QString& resource, int left, int top, int width,
                        int height);
  ActiveLabel* createTextLabel(const QString& name, const QString& fontFamily, double pointSize,
                               Qt::Alignment alignment, int left, int top, int width, int height);
  void connectControls();

  // Handlers.
  void Form_Load();
  void Lb_Click(int index);
  void Lb_MouseMove(int index);
  void LbPathDatos_Click();
  void LbMail_Click();
  void LbWWW_Click();
  void Image2_Click();

  // Routines.
  void EjecutarAplicacion(int index);
  void EjecutarCopiaSeguridad();
  void EnviarCorreo(const QString& direccion);

  // Steps the routines and handlers share.
  void activateOrStart(int row, const QString& notFoundText);
  void frameStep(int index);
  void clearFrame();
  void linkStep(QLabel* link);
  void setLinkColor(QLabel* label, const QColor& color);
  // Sets the caption of a right-aligned label sized to its text, keeping its
  // right edge where it is.
  void setRightAlignedCaption(QLabel* label, const QString& caption);

  Platform& platform_;
  Environment environment_;
  QPixmap background_;  // drawn from the top-left corner at natural size

  // Controls, with the names of the system.
  std::array<ActiveLabel*, kApplicationRows> Lb{};  // click areas over the pictures
  std::array<QLabel*, kApplicationRows> Im{};       // the pictures, no events
  std::array<RoundedFrame*, 1> Sh{};                // the highlight frame
  QLabel* Image1 = nullptr;                         // the maker's telephone number
  ActiveLabel* Image2 = nullptr;                    // tribute picture, a link
  QLabel* LbEjer = nullptr;
  ActiveLabel* LbMail = nullptr;
  ActiveLabel* LbWWW = nullptr;
  QLabel* LbCpy = nullptr;
  ActiveLabel* LbPathDatos = nullptr;

  // Values of the window.
  ApplicationTable Aplicaciones;
  QString PathAplicacion;    // programs directory, upper case, ends in "\"
  QString PathDatos;         // data directory, upper case
  qint16 IndiceActivo = -1;  // framed picture, -1 for none
  int AnchoMaximo = 0;       // width at load, twips
  int AltoMaximo = 0;        // height at load, twips
};

}  // namespace kov
