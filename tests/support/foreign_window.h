// A top-level window of another process: the test suite's titled-window
// program, started with a title and stopped on destruction.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace kov::test {

class ForeignWindow {
 public:
  // Starts `program` (the titled-window program) with `title` and `extra`
  // arguments, reads the X window id it prints, and waits until
  // `isReady(id)` holds (e.g. the window manager has made it active).
  ForeignWindow(const QString& program, const QString& title,
                const std::function<bool(std::uint32_t)>& isReady, const QStringList& extra = {});
  ~ForeignWindow();
  ForeignWindow(const ForeignWindow&) = delete;
  ForeignWindow& operator=(const ForeignWindow&) = delete;

  bool ready() const { return ready_; }
  std::uint32_t id() const { return id_; }

 private:
  QProcess process_;
  std::uint32_t id_ = 0;
  bool ready_ = false;
};

}  // namespace kov::test
