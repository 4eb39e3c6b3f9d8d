// A foreign window for desktop tests: shows one top-level window with the
// title given as the first argument (maximised with --maximized) and prints
// its X window id in decimal on a line of its own once the window is shown.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "uso: %s TITULO [--maximized]\n", argv[0]);
    return 2;
  }
  QWidget window;
  window.setWindowTitle(args.at(1));
  window.resize(320, 200);
  if (args.contains(QStringLiteral("--maximized"))) {
    window.showMaximized();
  } else {
    window.show();
  }
  QTimer::singleShot(0, &window, [&window] {
    std::printf("%llu\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);
  });
  return app.exec();
}
