// Helpers of the directory dialog tests: acting on a modal dialog from
// inside its own event loop.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <utility>

#include "qstring_print.h"

namespace kov::test {

// Runs each action, in order, on the next active modal dialog named as
// given, once that dialog is active (its activation handler has run). An
// action runs inside the dialog's exec(), so a test can fill and close the
// dialog that a click opened. Actions left over fail nothing by themselves:
// check done().
class ModalScript {
 public:
  using Action = std::function<void(QDialog&)>;

  ModalScript() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
  }
  // Adds an action for the next dialog whose objectName is `name`.
  ModalScript& then(QString name, Action action) {
    steps_.append({std::move(name), std::move(action)});
    timer_.start();
    return *this;
  }
  bool done() const { return next_ == steps_.size(); }

 private:
  void poll() {
    if (done()) return;
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->objectName() != steps_[next_].first || !dialog->isActiveWindow() ||
        dialog == last_) {
      return;
    }
    last_ = dialog;
    // counted first: the action may open a nested dialog that the next step handles
    Action action = steps_[next_++].second;
    if (done()) timer_.stop();
    action(*dialog);
  }

  QTimer timer_;
  QList<std::pair<QString, Action>> steps_;
  qsizetype next_ = 0;
  QPointer<QDialog> last_;  // a dialog is acted on once
};

}  // namespace kov::test
