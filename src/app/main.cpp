// Kov2025: the start-up window of the ORBANTE suite. Shows the main window
// over the real platform services; the program ends when it is closed.
#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>

#include "common/rutinas_kov_inicio.h"
#include "launcher/kov_inicio.h"
#include "platform/platform.h"
#include "platform/ui/message_boxes.h"
#include "platform/winfs/winfs.h"

int main(int argc, char** argv) {
  // Past a file-size limit (ulimit -f) a write fails with EFBIG, reported and
  // cleaned up like a full disk, instead of the signal ending the program.
  // Programs started from here get the default back (detachChildForExec).
  std::signal(SIGXFSZ, SIG_IGN);
  // Two helpers work while the application object connects to the display.
  // They use Qt only once it exists: its start-up is not safe beside them.
  std::promise<void> appCreated;
  const std::shared_future<void> created = appCreated.get_future().share();
  qreal ratio = 1.0;  // of the screens, known once the application object exists
  // The font configuration, then the list of fonts (one for every thread).
  std::future<void> fonts = std::async(std::launch::async, [created] {
    FcInit();
    created.wait();
    QFontDatabase::families();
  });
  // The background picture, taken when the window is first painted.
  std::shared_future<QImage> background =
      std::async(std::launch::async, [created, &ratio] {
        created.wait();
        return kov::Kov_Inicio::loadPicture(QStringLiteral(":/kov/fondo.jpg"), ratio);
      }).share();
  QApplication app(argc, argv);
  ratio = app.devicePixelRatio();
  appCreated.set_value();
  QApplication::setApplicationName(QStringLiteral("Kov2025"));
  // Qt's own texts (standard buttons...) in Spanish whatever the system language.
  QTranslator qtTexts;
  if (qtTexts.load(QLocale(QLocale::Spanish, QLocale::Spain), QStringLiteral("qtbase"),
                   QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qtTexts);
  }
  // Every window of the program shows this icon; dialogs take it from the main window.
  QIcon icon(QPixmap::fromImage(kov::Kov_Inicio::loadPicture(QStringLiteral(":/kov/kov.png"))));
  icon.addPixmap(
      QPixmap::fromImage(kov::Kov_Inicio::loadPicture(QStringLiteral(":/kov/kov.png"), 2.0)));
  QApplication::setWindowIcon(icon);

  // The prefix is checked (and made when missing) before anything uses it.
  std::filesystem::path prefix;
  if (std::optional<kov::PrefixError> problem = kov::WinFs::prepareDefaultPrefix(&prefix)) {
    const QString text = kov::RutinasKovInicio::prefixErrorText(*problem);
    std::fprintf(stderr, "Kov2025: %s\n",
                 kov::QtMessageBoxes::displayText(text).toLocal8Bit().constData());
    kov::QtMessageBoxes().show(QStringLiteral("Información"), text, kov::MessageIcon::kCritical,
                               kov::MessageButtons::kOk);
    return 1;
  }
  auto platform = std::make_unique<kov::RealPlatform>(prefix);
  kov::Kov_Inicio::Environment environment;
  environment.background = background;
  kov::Kov_Inicio window(platform->platform(), std::move(environment));
  window.setWindowIcon(QApplication::windowIcon());
  fonts.get();  // done by now: the labels needed the list
  window.show();
  return QApplication::exec();
}
