// The yardstick of the start-up benchmark: an empty main window started the
// way Kov2025 starts (Spanish Qt texts, same size, title and window flags),
// with nothing inside.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTranslator qtTexts;
  if (qtTexts.load(QLocale(QLocale::Spanish, QLocale::Spain), QStringLiteral("qtbase"),
                   QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qtTexts);
  }
  QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint);
  window.setWindowTitle(QStringLiteral("ORBANTE - Ejercicio 2025"));
  window.resize(996, 693);
  window.show();
  return QApplication::exec();
}
