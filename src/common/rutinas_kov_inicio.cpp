/*
 * Implements the shared routines. Settings reads go through leer, which takes what the Profile
 * returns for a given buffer size and strips the trailing spaces. Writes strip both ends and turn
 * the Profile's bool into -1 or 0. The start texts join their paragraphs with pairs of carriage
 * returns. CrearDirectorio walks a Windows path through WinFs one component at a time. The
 * centring functions convert the screen and frame sizes to twips, work out the position and move
 * the window back in pixels.
 */
#include "common/rutinas_kov_inicio.h"

#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>
#include <cmath>

#include "platform/platform.h"
#include "platform/profile/profile.h"
#include "platform/shell/shell.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/mouse_pointer.h"
#include "platform/ui/twips.h"
#include "platform/winfs/winfs.h"

namespace kov::RutinasKovInicio {
namespace {

const QString kTituloInformacion = QStringLiteral("Información");

// RTrim and Trim: spaces only, tabs and other blanks stay.
QString rtrimSpaces(const QString& s) {
  // Counts back from the end over spaces only; a string of nothing but spaces gives n 0 and an
  // empty result.
  qsizetype n = s.size();
  while (n > 0 && s[n - 1] == u' ') --n;
  return s.left(n);
}
QString trimSpaces(const QString& s) {
  // Skips the leading spaces and then reuses rtrimSpaces on the rest, so "  a b  " gives "a b".
  qsizetype b = 0;
  while (b < s.size() && s[b] == u' ') ++b;
  return rtrimSpaces(s.mid(b));
}

// The value read through a buffer of `size` characters: the first n
// characters the function placed there, less trailing spaces.
QString leer(const Profile& profile, const QString& fichero, const QString& seccion,
             const QString& clave, const QString& defecto, int size) {
  QString buffer = profile.read(seccion, clave, defecto, size, fichero);
  auto n = static_cast<qint16>(buffer.size());
  if (n == 0) return QString();
  return rtrimSpaces(buffer.left(n));
}

}  // namespace

// ---- Settings file -------------------------------------------------------------

QString LeerIni(const Profile& profile, const QString& fichero, const QString& seccion,
                const QString& clave) {
  return leer(profile, fichero, seccion, clave, QString(), 250);
}

QString LeerFicheroIni(const Profile& profile, const QString& FicheroIni, const QString& Seccion,
                       const QString& Valor, const std::optional<QString>& sDefecto) {
  return leer(profile, FicheroIni, Seccion, Valor, sDefecto.value_or(QString()), 10000);
}

qint16 GrabarIni(const Profile& profile, const QString& fichero, const QString& seccion,
                 const QString& clave, const QString& valor) {
  // The Profile's bool becomes -1 for success and 0 for failure, the convention that callers test
  // with == -1.
  return profile.write(seccion, clave, trimSpaces(valor), fichero) ? -1 : 0;
}

qint16 GrabarIni(const Profile& profile, const QString& fichero, const QString& seccion,
                 const QList<ProfileEntry>& claves) {
  QList<ProfileEntry> limpias;
  // Each value is trimmed the same way as in the single-key write, and then the whole list goes to
  // writeKeys in a single call.
  for (const ProfileEntry& c : claves) limpias.append(ProfileEntry{c.key, trimSpaces(c.value)});
  return profile.writeKeys(seccion, limpias, fichero) ? -1 : 0;
}

// ---- Start ---------------------------------------------------------------------

QString prefixErrorText(const PrefixError& error) {
  // The prefix path goes from its native bytes to a QString through QFile::decodeName, which uses
  // the local 8-bit file-name encoding.
  const QString carpeta = QFile::decodeName(QByteArray::fromStdString(error.prefix.string()));
  const QString remedio = QStringLiteral(
      "Indique en la variable de entorno WINEPREFIX la carpeta del prefijo de Wine de ORBANTE y "
      "vuelva a iniciar el programa.");
  switch (error.kind) {
    case PrefixError::Kind::kNoHome:
      return QStringLiteral(
                 "No se sabe dónde está el prefijo de Wine: no están definidas las variables de "
                 "entorno WINEPREFIX ni HOME.") +
             u'\r' + u'\r' + remedio;
    case PrefixError::Kind::kNotADirectory:
      return QStringLiteral("No se puede usar el prefijo de Wine, porque no es una carpeta:") +
             u'\r' + u'\r' + carpeta + u'\r' + u'\r' + remedio;
    // kCannotCreate breaks out to the text after the switch, which also serves any kind the switch
    // does not list.
    case PrefixError::Kind::kCannotCreate:
      break;
  }
  return QStringLiteral("No se ha podido crear el prefijo de Wine:") + u'\r' + u'\r' + carpeta +
         u'\r' + u'\r' + remedio;
}

QString programFolderOutsidePrefixText(const std::filesystem::path& folder,
                                       const std::filesystem::path& prefix) {
  const auto shown = [](const std::filesystem::path& p) {
    return QFile::decodeName(QByteArray::fromStdString(p.string()));
  };
  return QStringLiteral(
             "La carpeta del programa no está en ninguna unidad del prefijo de Wine, y los "
             "programas de Windows de ORBANTE no pueden llegar a ella:") +
         u'\r' + u'\r' + shown(folder) + u'\r' + u'\r' + QStringLiteral("Prefijo de Wine: ") +
         shown(prefix) + u'\r' + u'\r' +
         QStringLiteral(
             "Instale el programa en una carpeta de una unidad del prefijo (la orden "
             "kov2025-install lo hace), o añada al prefijo una unidad que lleve a esa carpeta, y "
             "vuelva a iniciarlo.");
}

// ---- Shell, folders and forms ------------------------------------------------

void AccederPagina(Platform& platform, const QString& target) {
  if (target.isEmpty()) return;
  Status opened = platform.shell.open(target);
  // Every Status that is not ok, whatever its cause, gets the same information box naming the
  // target.
  if (!opened.ok()) {
    platform.messageBoxes.show(kTituloInformacion,
                               QStringLiteral("No se ha podido acceder a la página ") + target,
                               MessageIcon::kInformation, MessageButtons::kOk);
  }
}

qint16 CrearDirectorio(Platform& platform, const QString& path) {
  WinFs& fs = platform.fs;
  // The hourglass is set before any file-system call and is set back to the default on both
  // outcomes, before any message box appears.
  platform.mousePointer.set(kPointerHourglass);

  bool failed = false;
  // Changing to the drive of `path` comes first; if that fails, nothing is created.
  if (!fs.changeDrive(path).ok()) {
    failed = true;
  } else {
    (void)fs.changeDirectory(QStringLiteral("\\"));  // a failure here is ignored
    // Positions count from 1 as in the original walk: the drive takes the
    // first three characters, each later backslash closes one component.
    auto nextBackslash = [&path](qsizetype from) -> qsizetype {  // 1-based; 0 when none
      qsizetype i = path.indexOf(u'\\', from - 1);
      return i < 0 ? 0 : i + 1;
    };
    // Example: for "C:\A\B\", prev starts at 3 and the first backslash from position 4 is at 5, so
    // the component is mid(3, 1) = "A". Then prev is 5 and the next backslash is at 7, giving
    // mid(5, 1) = "B". No backslash follows 7, so the walk ends. A path without a trailing
    // backslash leaves its last component uncreated.
    qsizetype prev = 3;
    qsizetype pos = path.size() >= 4 ? nextBackslash(4) : 0;
    while (pos != 0) {
      QString component = path.mid(prev, pos - prev - 1);
      Status made = fs.makeDirectory(component);
      // Only kErrPathFileAccess is let through from makeDirectory; the walk then still needs
      // changeDirectory into the component to succeed.
      if (!made.ok() && made.runtimeError() != kErrPathFileAccess) {
        failed = true;
        break;
      }
      // Changing into each component is what makes the next relative makeDirectory land inside it.
      if (!fs.changeDirectory(component).ok()) {
        failed = true;
        break;
      }
      prev = pos;
      pos = nextBackslash(prev + 1);
    }
  }

  platform.mousePointer.set(kPointerDefault);
  if (!failed) return -1;
  platform.messageBoxes.show(
      kTituloInformacion,
      QStringLiteral("Se ha producido un error al intentar crear el directorio:") + u'\r' + u'\r' +
          path,
      MessageIcon::kInformation, MessageButtons::kOk);
  return 0;
}

TwipsPosition centredPosition(double screenWidth, double screenHeight, double windowWidth,
                              double windowHeight) {
  // round half to even (the default rounding mode), then halve toward zero
  auto dx = static_cast<long long>(std::nearbyint(screenWidth - windowWidth));
  auto dy = static_cast<long long>(std::nearbyint(screenHeight - windowHeight));
  return TwipsPosition{static_cast<int>(dx / 2), static_cast<int>(dy / 2)};
}

std::optional<TwipsPosition> centredPositionOnTallScreen(double screenWidth, double screenHeight,
                                                         double windowWidth, double windowHeight) {
  // Written as a negated comparison, so a NaN height also gives nullopt.
  if (!(screenHeight > 8000)) return std::nullopt;
  return centredPosition(screenWidth, screenHeight, windowWidth, windowHeight);
}

namespace {

// Moves `window` to `pos` (twips from the top-left corner of its screen).
void moveTo(QWidget& window, const QRect& screen, TwipsPosition pos) {
  // Each twips value is converted back to pixels on its own and added to the screen's origin, so
  // the position is relative to the window's own screen.
  window.move(screen.left() + twips::toPixels(pos.left), screen.top() + twips::toPixels(pos.top));
}

QRect screenOf(const QWidget& window) {
  // Falls back to the primary screen while the window has none; with no screen at all, the empty
  // QRect gives zero sizes.
  QScreen* s = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  return s ? s->geometry() : QRect();
}

}  // namespace

void CentrarFormulario(QWidget& window) {
  QRect screen = screenOf(window);
  // frameGeometry is used so that the outer size, including the frame where it is known, is what
  // gets centred.
  QRect frame = window.frameGeometry();
  std::optional<TwipsPosition> pos = centredPositionOnTallScreen(
      twips::fromPixels(screen.width()), twips::fromPixels(screen.height()),
      twips::fromPixels(frame.width()), twips::fromPixels(frame.height()));
  if (pos) moveTo(window, screen, *pos);
}

void centreWindow(QWidget& window) {
  QRect screen = screenOf(window);
  QRect frame = window.frameGeometry();
  moveTo(window, screen,
         centredPosition(twips::fromPixels(screen.width()), twips::fromPixels(screen.height()),
                         twips::fromPixels(frame.width()), twips::fromPixels(frame.height())));
}

void SeleccionarTexto(QLineEdit& box) { box.setSelection(0, static_cast<int>(box.text().size())); }

}  // namespace kov::RutinasKovInicio
