/*
 * Runs the titled-window program with the title as its first argument, takes the window id from
 * the first line it prints, and kills the process on destruction.
 */
#include "foreign_window.h"

#include "test_env.h"

namespace kov::test {

ForeignWindow::ForeignWindow(const QString& program, const QString& title,
                             const std::function<bool(std::uint32_t)>& isReady,
                             const QStringList& extra) {
  process_.setProgram(program);
  process_.setArguments(QStringList{title} + extra);
  process_.start();
  // If the program does not start within 10 s, id_ stays 0 and ready_ stays false.
  if (!process_.waitForStarted(10000)) return;
  // Waits at most about 100 × 100 ms for a line. With none, readLine gives empty text, which
  // converts to id 0 and leaves ready_ false.
  for (int i = 0; i < 100 && !process_.canReadLine(); ++i) process_.waitForReadyRead(100);
  id_ = static_cast<std::uint32_t>(process_.readLine().trimmed().toULongLong());
  ready_ = id_ != 0 && waitFor([&] { return isReady(id_); });
}

ForeignWindow::~ForeignWindow() {
  process_.kill();
  process_.waitForFinished(5000);
}

}  // namespace kov::test
