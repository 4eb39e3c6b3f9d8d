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
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>

#include "common/rutinas_kov_inicio.h"
#include "kov_version.h"
#include "launcher/kov_inicio.h"
#include "platform/platform.h"
#include "platform/ui/message_boxes.h"
#include "platform/winfs/winfs.h"

namespace {

// --version and --help are answered from the command line alone, before
// anything needs a display or a prefix: the exit status, or nothing to go
// on and start the program.
std::optional<int> answerWithoutWindow(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Kov2025 %s\n", KOV_VERSION);
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(
          "Uso: Kov2025 [--version | --help]\n"
          "Ventana de inicio de ORBANTE 2025: inicia los programas de la suite, cambia sus\n"
          "directorios y repara y compacta sus bases de datos. Trabaja sobre el prefijo de\n"
          "Wine de la variable de entorno WINEPREFIX, o sobre ~/.wine.\n"
          "  --version   muestra la versión y termina\n"
          "  --help      muestra esta ayuda y termina\n"
          "Más información: man Kov2025\n",
          stdout);
    } else {
      continue;
    }
    if (std::fflush(stdout) != 0) {
      std::fputs("Kov2025: no se puede escribir la salida\n", stderr);
      return 1;
    }
    return 0;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> answered = answerWithoutWindow(argc, argv)) return *answered;
  // Past a file-size limit (ulimit -f) a write fails with EFBIG, reported and
  // cleaned up like a full disk, instead of the signal ending the program.
  // Programs started from here get the default back (detachChildForExec).
  std::signal(SIGXFSZ, SIG_IGN);
  // A helper works while the application object connects to the display.
  // It uses Qt only once that exists: its start-up is not safe beside it.
  std::promise<void> appCreated;
  const std::shared_future<void> created = appCreated.get_future().share();
  // The font configuration, then the list of fonts (one for every thread).
  std::future<void> fonts = std::async(std::launch::async, [created] {
    FcInit();
    created.wait();
    QFontDatabase::families();
  });
  QApplication app(argc, argv);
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
  kov::Kov_Inicio window(platform->platform());
  window.setWindowIcon(QApplication::windowIcon());
  fonts.get();  // done by now: the labels needed the list
  window.show();
  return QApplication::exec();
}
