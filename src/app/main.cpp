// Kov2025: the start-up window of the ORBANTE suite. Shows the main window
// over the real platform services; the program ends when it is closed.
#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <future>

#include "launcher/kov_inicio.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // While the application object connects to the display, a second thread
  // reads the font configuration and decodes the background picture.
  std::future<QImage> fondo = std::async(std::launch::async, [] {
    FcInit();
    return QImage(QStringLiteral(":/kov/fondo.jpg"));
  });
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kov2025"));
  // Qt's own texts (standard buttons...) in Spanish whatever the system language.
  QTranslator qtTexts;
  if (qtTexts.load(QLocale(QLocale::Spanish, QLocale::Spain), QStringLiteral("qtbase"),
                   QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qtTexts);
  }
  // Every window of the program shows this icon; dialogs take it from the main window.
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/kov/kov.png")));

  std::unique_ptr<kov::RealPlatform> platform = kov::makeRealPlatform();
  kov::Kov_Inicio::Seams seams;
  seams.fondo = fondo.get();
  kov::Kov_Inicio ventana(platform->platform(), std::move(seams));
  ventana.setWindowIcon(QApplication::windowIcon());
  ventana.show();
  return QApplication::exec();
}
