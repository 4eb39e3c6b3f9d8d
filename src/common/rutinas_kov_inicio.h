// RutinasKovInicio: the routines the windows share. Reading and writing the
// settings file, opening targets through the shell, creating directory
// paths, centring windows and selecting the text of a box.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <filesystem>
#include <optional>

class QWidget;
class QLineEdit;

namespace kov {

class Profile;
struct ProfileEntry;
struct PrefixError;
struct Platform;

namespace RutinasKovInicio {

// ---- Settings file ---------------------------------------------------------

// The value of `clave` in `seccion` read through a 250-character buffer
// (at most 249 characters), less trailing spaces; empty when absent.
QString LeerIni(const Profile& profile, const QString& fichero, const QString& seccion,
                const QString& clave);
// As LeerIni with a 10000-character buffer (at most 9999 characters); a
// missing key gives `sDefecto` less trailing spaces (empty when absent).
QString LeerFicheroIni(const Profile& profile, const QString& FicheroIni, const QString& Seccion,
                       const QString& Valor, const std::optional<QString>& sDefecto = std::nullopt);
// Writes `valor` without leading and trailing spaces; -1 when the write
// succeeded, 0 otherwise.
qint16 GrabarIni(const Profile& profile, const QString& fichero, const QString& seccion,
                 const QString& clave, const QString& valor);
// As GrabarIni for several keys of one section, in one rewrite of the file:
// it holds all of them or none.
qint16 GrabarIni(const Profile& profile, const QString& fichero, const QString& seccion,
                 const QList<ProfileEntry>& claves);

// ---- Start ---------------------------------------------------------------

// What the user is told when the program cannot start over its prefix.
QString prefixErrorText(const PrefixError& error);
// What the user is told when the program's own folder (`folder`, on the
// host) lies on no drive of `prefix`: it has no Windows path, so it can be
// neither the programs directory nor hold the data directory.
QString programFolderOutsidePrefixText(const std::filesystem::path& folder,
                                       const std::filesystem::path& prefix);

// ---- Shell, folders and forms --------------------------------------------

// Hands `target` to the shell; on a refusal tells the user
// "No se ha podido acceder a la página <target>". Empty target: nothing.
void AccederPagina(Platform& platform, const QString& target);

// Creates every missing directory of `path` ("X:\A\B\"), walking it from
// the root of its drive; the current drive and directory end where the walk
// stopped. -1 when every directory exists at the end, 0 on failure (the user
// has been told). The pointer shows the hourglass meanwhile.
qint16 CrearDirectorio(Platform& platform, const QString& path);

// A window's top-left corner in twips.
struct TwipsPosition {
  int left;
  int top;
  bool operator==(const TwipsPosition&) const = default;
};
// Centring arithmetic: the differences of the sizes rounded half to even,
// then halved toward zero. Used without a height condition by the windows
// that always centre.
TwipsPosition centredPosition(double screenWidth, double screenHeight, double windowWidth,
                              double windowHeight);
// CentrarFormulario's decision: no position (leave the window) unless the
// screen is taller than 8000 twips.
std::optional<TwipsPosition> centredPositionOnTallScreen(double screenWidth, double screenHeight,
                                                         double windowWidth, double windowHeight);
// Moves `window` to the centred position of its screen when that screen is
// taller than 8000 twips; its size is unchanged.
void CentrarFormulario(QWidget& window);
// Moves `window` to the centred position of its screen, whatever its height.
void centreWindow(QWidget& window);

// Selects the whole text of `box` (start 0, length the text's length).
void SeleccionarTexto(QLineEdit& box);

}  // namespace RutinasKovInicio
}  // namespace kov
